// The browser control through libQelmor.so's C interface, as a browser
// loads it: the edge cases of its method table as one table of calls on one
// control, certificate items against what openssl and date(1) print, the
// self-registration read back as the hive's JSON by Python, and the whole
// method table on a soft key with the signature checked by openssl.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "control/qelmor_ctrl.h"
#include "control/qelmor_ids.h"
#include "platform/dispatch/dispatch.h"
#include "platform/paths.h"
#include "tests/control/cms/cms_world.h"
#include "tests/control/qelmor/qelmor_lib.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace {

using qelmortest::Control;
using qelmortest::Lib;
using qelmortest::Value;
namespace pd = platform::dispatch;

std::string Dir() {
  return testenv::TempDir();
}

// Runs a command through cmsworld::Tool, expects exit 0 and strips trailing LF and CR, so openssl
// and date output compare as bare values.
std::string Shell(const std::string& command) {
  std::string out;
  EXPECT_EQ(cmsworld::Tool(command, &out), 0) << command;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A CA and a leaf it issued, made with openssl: the leaf's serial is 0x01A2,
// its subject CN=Leaf One, O=Orva Test, OU=Signing, C=CN, S=Jiangsu,
// L=Nanjing, and its key usage digital signature, key encipherment and
// decipher only.
struct Certs {
  std::string leafPem, leafKey, leafFile, caFile;
};

// Each CA gets its own directory named after the CN's first word and the CN's length, so "TELU CA"
// uses TELU7 and "TELU" uses TELU4, and neither overwrites the other.
Certs MakeCerts(const std::string& caCn) {
  std::string d = Dir() + "/" + caCn.substr(0, caCn.find(' ')) + std::to_string(caCn.size());
  Shell("mkdir -p " + d);
  Shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/ca.key -out " + d +
        "/ca.crt -days 30 -subj '/C=CN/O=Orva Test CA/CN=" + caCn + "' 2>/dev/null");
  Shell("openssl req -newkey rsa:2048 -nodes -keyout " + d + "/leaf.key -out " + d +
        "/leaf.csr -subj '/C=CN/ST=Jiangsu/L=Nanjing/O=Orva Test/OU=Signing/CN=Leaf One' "
        "2>/dev/null");
  // The extension file is what gives the leaf a key usage at all; openssl x509 -req adds none
  // without it.
  testenv::WriteFile(d + "/ext.cnf",
                     "keyUsage=critical,digitalSignature,keyEncipherment,decipherOnly\n");
  // The fixed serial 0x01A2 is what the rows expect back as lowercase hex "01a2".
  Shell("openssl x509 -req -in " + d + "/leaf.csr -CA " + d + "/ca.crt -CAkey " + d +
        "/ca.key -set_serial 0x01A2 -days 10 -extfile " + d + "/ext.cnf -out " + d +
        "/leaf.crt 2>/dev/null");
  // Returns the leaf as PEM text, then the paths of its key, its certificate and the CA
  // certificate.
  return {testenv::ReadFile(d + "/leaf.crt"), d + "/leaf.key", d + "/leaf.crt", d + "/ca.crt"};
}

// Local time as date(1) prints it for openssl's validity date.
std::string LocalDate(const std::string& file, const char* which) {
  // openssl prints a line such as "notAfter=<date> GMT"; the text after '=' goes to date(1), which
  // renders it in the process time zone as "%Y-%m-%d %H:%M:%S".
  std::string line = Shell("openssl x509 -in " + file + " -noout " + which);
  return Shell("date -d '" + line.substr(line.find('=') + 1) + "' '+%Y-%m-%d %H:%M:%S'");
}

// One call on the control with its expected return code, expected value if any, and expected last
// error text.
struct Row {
  const char* method;  // or "get:"/"put:" and a property
  std::vector<Value> args;
  int status;
  std::optional<Value> result;
  const char* lastError;  // nullptr: not checked
};

// All rows run on one control, in order, so each depends on state left by earlier ones: CertParse
// sets the certificate that GetSerialNumber, GetKeyUsage and the subject and issuer rows read,
// Verify feeds SignProData, Digest feeds DigestData, and the last error persists until replaced.
TEST(ControlInterface, EdgeCasesOfTheMethodTable) {
  Lib lib;
  ASSERT_TRUE(lib.Loaded());
  // Verification reaches the key modules, as on the holder's machine.
  ASSERT_TRUE(cmsworld::InstallKeyModules());
  // Two CAs whose names differ only by " CA": VerifyCert refuses the leaf of "TELU CA" and accepts
  // that of "TELU", so a CN merely beginning with TELU is not enough.
  Certs telu = MakeCerts("TELU CA");
  Certs teluExact = MakeCerts("TELU");
  // An attached PEM signature over "signed content" by the TELU CA leaf; Verify accepts it
  // whatever its first argument, and SignProData returns the content it carries.
  std::string signedPem =
      Shell("printf 'signed content' | openssl smime -sign -nodetach -outform PEM -signer " +
            telu.leafFile + " -inkey " + telu.leafKey);
  // A self-signed certificate whose subject has no CN, for the VerifyCert row that finds no
  // holder.
  std::string noCnCa = Dir() + "/nocn";
  Shell("mkdir -p " + noCnCa + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout " + noCnCa +
        "/k -out " + noCnCa + "/c -days 3 -subj '/C=CN/O=No Common Name' 2>/dev/null");
  std::string noCn = testenv::ReadFile(noCnCa + "/c");
  // Base64 SHA-256 of "abc" as openssl computes it, for the DigestData row.
  std::string digest = Shell("printf 'abc' | openssl dgst -sha256 -binary | base64");
  const std::string& leaf = telu.leafPem;
  // The status a refused property write returns, held as int to compare with Put's result.
  const int kSetNotSupported = static_cast<int>(0x800A017Fu);
  // Paths a page may name that are no files: a pipe nobody writes to, and
  // a device without end.
  std::string pipe = Dir() + "/pipe";
  // A FIFO with no writer: opening it for reading would block, so the rows that name it check that
  // the control refuses without waiting.
  Shell("rm -f " + pipe + " && mkfifo " + pipe);

  // The Initialize failure is read back through GetLastErrorInfo with 7 as with 0; DevName reads
  // back empty after a put; each row with a lastError follows one that left a different text, so a
  // stale message fails; /dev/zero is refused since reading it never ends; the dispatch refuses
  // wrong argument counts and types before any method runs, converting the text "1001" where a
  // number is wanted but not "five" or the integer 40000.
  const Row rows[] = {
      {"Initialize",
       {Value::Text("XYZ"), Value::Text("1")},
       0,
       Value::Bool(false),
       "不支持的接口标准."},
      {"GetLastErrorInfo", {Value::I4(7)}, 0, Value::Text("不支持的接口标准."), nullptr},
      {"get:ErrorCode", {}, 0, Value::I4(0), nullptr},
      {"put:DevName", {Value::Text("dev1(abc)")}, 0, std::nullopt, nullptr},
      {"get:DevName", {}, 0, Value::Text(""), nullptr},
      {"GetCertInfo",
       {Value::Text(leaf), Value::I4(9999), Value::Text("")},
       0,
       Value::Text("未知的参数"),
       nullptr},
      {"GetCertInfo",
       {Value::Text(leaf), Value::I4(3007), Value::Text("")},
       0,
       Value::Text("Leaf One"),
       nullptr},
      {"GetCertInfo",
       {Value::Text(leaf), Value::I4(2007), Value::Text("")},
       0,
       Value::Text("TELU CA"),
       nullptr},
      {"GetCertInfo",
       {Value::Text(leaf), Value::I4(3003), Value::Text("")},
       0,
       Value::Text("Jiangsu"),
       nullptr},
      {"GetCertInfo",
       {Value::Text(leaf), Value::I4(3012), Value::Text("2.5.4.11")},
       0,
       Value::Text("Signing"),
       nullptr},
      {"GetCertInfo",
       {Value::Text(leaf), Value::I4(3001), Value::Text("")},
       0,
       Value::Text("CN=Leaf One, OU=Signing, O=Orva Test, L=Nanjing, S=Jiangsu, C=CN"),
       nullptr},
      {"GetCertInfo",
       {Value::Text(leaf), Value::I4(3031), Value::Text("")},
       0,
       Value::Text("01a2"),
       nullptr},
      {"GetCertInfo",
       {Value::Text(leaf), Value::I4(3043), Value::Text("")},
       0,
       Value::Text("10"),
       nullptr},
      {"GetCertInfo",
       {Value::Text(leaf), Value::I4(3021), Value::Text("2.5.29.15")},
       0,
       Value::Text("Digital Signature, Key Encipherment, Decipher Only"),
       nullptr},
      {"GetCertInfo",
       {Value::Text(""), Value::I4(1001), Value::Text("")},
       0,
       Value::Text(""),
       "证书解析失败,未给出证书Base64编码."},
      {"GetCertInfo",
       {Value::Text("bm90IGEgY2VydA=="), Value::I4(1001), Value::Text("")},
       0,
       Value::Text(""),
       "证书解析失败."},
      {"GetCertInfoEx",
       {Value::Text(leaf), Value::I4(1001), Value::Text("")},
       0,
       Value::Text("2"),
       nullptr},
      {"CertParse", {Value::Text(leaf)}, 0, Value::Bool(true), nullptr},
      {"GetSerialNumber", {}, 0, Value::Text("01a2"), nullptr},
      {"GetKeyUsage", {}, 0, Value::Text("32928"), nullptr},  // 0xA0 | 0x80 << 8
      {"GetSubjectEx", {Value::Text("ou")}, 0, Value::Text("Signing"), nullptr},
      {"GetSubjectEx", {Value::Text("O")}, 0, Value::Text("Orva Test"), nullptr},
      {"GetIssuerEx", {Value::Text("CN")}, 0, Value::Text("TELU CA"), nullptr},
      {"GetSignatureAlgorithm", {}, 0, Value::Text("1.2.840.113549.1.1.11"), nullptr},
      {"VerifyCert",
       {Value::Text(leaf)},
       0,
       Value::Bool(false),
       "证书验证不通过,证书不为TELU签发."},
      {"VerifyCert", {Value::Text(teluExact.leafPem)}, 0, Value::Bool(true), nullptr},
      {"VerifyCert",
       {Value::Text(noCn)},
       0,
       Value::Bool(false),
       "证书验证不通过,未检索到证书持有者."},
      {"VerifyCert", {Value::Text("garbage")}, 0, Value::Bool(false), "解析base64编码证书失败."},
      {"Verify", {Value::Text("one"), Value::Text(signedPem)}, 0, Value::Bool(true), nullptr},
      {"get:SignProData", {}, 0, Value::Text("signed content"), nullptr},
      {"Verify", {Value::Text("another"), Value::Text(signedPem)}, 0, Value::Bool(true), nullptr},
      {"Digest", {Value::Text("abc"), Value::I4(5)}, 0, Value::Bool(true), nullptr},
      {"get:DigestData", {}, 0, Value::Text(digest), nullptr},
      {"put:SignedData", {Value::Text("forged")}, kSetNotSupported, std::nullopt, nullptr},
      {"get:SignedData", {}, 0, Value::Text(""), nullptr},
      {"put:ErrorCode", {Value::I4(5)}, kSetNotSupported, std::nullopt, nullptr},
      {"InitializeGM",
       {Value::Text("any.dll"), Value::Text("1234")},
       0,
       Value::Bool(true),
       nullptr},
      {"ClearPasswd", {}, 0, Value::Bool(true), nullptr},
      {"CertParsePfx",
       {Value::Text(pipe), Value::Text("x"), Value::Text("")},
       0,
       Value::Bool(false),
       "pfx证书解析失败."},
      {"GetCertInfoPfx",
       {Value::Text(pipe), Value::I4(3007), Value::Text("x")},
       0,
       Value::Text(""),
       "pfx证书解析失败."},
      {"EncryptFile",
       {Value::Text("/dev/zero"), Value::Text(Dir() + "/zero.p7"), Value::Text(leaf)},
       0,
       Value::Bool(false),
       "读取源文件失败!"},
      {"EncryptFile",
       {Value::Text(pipe), Value::Text(Dir() + "/pipe.p7"), Value::Text(leaf)},
       0,
       Value::Bool(false),
       "读取源文件失败!"},
      {"CertParsePfx",
       {Value::Text(Dir() + "/missing.pfx"), Value::Text("x"), Value::Text("")},
       0,
       Value::Bool(false),
       "pfx证书解析失败."},
      // What the dispatch refuses before any method runs.
      {"Sign", {}, pd::kBadParamCount, std::nullopt, nullptr},
      {"Sign", {Value::Text("a"), Value::Text("b")}, pd::kBadParamCount, std::nullopt, nullptr},
      {"Digest", {Value::Text("abc"), Value::I4(40000)}, pd::kTypeMismatch, std::nullopt, nullptr},
      {"Digest",
       {Value::Text("abc"), Value::Text("five")},
       pd::kTypeMismatch,
       std::nullopt,
       nullptr},
      {"GetCertInfo",
       {Value::Text(leaf), Value::Text("1001"), Value::Text("")},
       0,
       Value::Text("2"),
       nullptr},
      {"NoSuchMethod", {}, pd::kUnknownName, std::nullopt, nullptr},
  };

  // The control stays alive across every row; the loop picks Get, Put or Call from the method
  // prefix.
  Control c(lib);
  for (const Row& row : rows) {
    std::string m = row.method;
    SCOPED_TRACE(m);
    Value out;
    int rc = 0;
    if (m.rfind("get:", 0) == 0)
      rc = c.Get(m.substr(4), out);
    else if (m.rfind("put:", 0) == 0)
      rc = c.Put(m.substr(4), row.args[0]);
    else
      rc = c.Call(m, row.args, &out);
    EXPECT_EQ(rc, row.status);
    // An expected value is compared by type, then by text for text values and by i4 for every
    // other type, booleans included.
    if (row.result) {
      EXPECT_EQ(out.type, row.result->type);
      if (row.result->type == QELMOR_VT_TEXT) {
        EXPECT_EQ(out.text, row.result->text);
      } else {
        EXPECT_EQ(out.i4, row.result->i4);
      }
    }
    // Reading the error through GetLastErrorInfo is itself a call on the same control, made after
    // the row's own checks.
    if (row.lastError) {
      EXPECT_EQ(c.Text("GetLastErrorInfo", {Value::I4(0)}), row.lastError);
    }
  }
  // LastError is never cleared by a success.
  EXPECT_EQ(c.Text("GetLastErrorInfo", {Value::I4(0)}), "pfx证书解析失败.");
  // Unknown dispatch ids, and the about box (no window here: nothing shown).
  EXPECT_EQ(c.CallId(999, {}), pd::kMemberNotFound);
  EXPECT_EQ(c.CallId(qelmor::dispid::kAboutBox, {}), 0);
}

// TZ is set for the whole process, so the control and the date(1) child both render validity in
// Asia/Shanghai, an offset other than UTC.
TEST(ControlInterface, ValidityInLocalTimeAndPfxImport) {
  Lib lib;
  ASSERT_TRUE(lib.Loaded());
  setenv("TZ", "Asia/Shanghai", 1);
  Certs certs = MakeCerts("Pfx CA");
  std::string pfx = Dir() + "/leaf.pfx";
  // openssl packs the leaf and its key into a PKCS#12 file under the password pfx123.
  Shell("openssl pkcs12 -export -in " + certs.leafFile + " -inkey " + certs.leafKey +
        " -passout pass:pfx123 -out " + pfx);
  Control c(lib);
  // A successful CertParsePfx makes the leaf the current certificate, which GetNotBefore and
  // GetNotAfter read without arguments.
  ASSERT_TRUE(c.Bool("CertParsePfx", {Value::Text(pfx), Value::Text("pfx123"), Value::Text("")}));
  EXPECT_EQ(c.Text("GetNotBefore"), LocalDate(certs.leafFile, "-startdate"));
  EXPECT_EQ(c.Text("GetNotAfter"), LocalDate(certs.leafFile, "-enddate"));
  // GetCertInfoPfx takes the file and the password with each call rather than using the earlier
  // parse.
  EXPECT_EQ(c.Text("GetCertInfoPfx", {Value::Text(pfx), Value::I4(3042), Value::Text("pfx123")}),
            LocalDate(certs.leafFile, "-enddate"));
  EXPECT_EQ(c.Text("GetCertInfoPfx", {Value::Text(pfx), Value::I4(3007), Value::Text("pfx123")}),
            "Leaf One");
  // A wrong password yields an empty string; the failure shows only through the last error.
  EXPECT_EQ(c.Text("GetCertInfoPfx", {Value::Text(pfx), Value::I4(3007), Value::Text("wrong")}),
            "");
  EXPECT_EQ(c.Text("GetLastErrorInfo", {Value::I4(0)}), "pfx证书解析失败.");
}

// The hive's JSON as Python reads it: the value at a key path of a root.
std::string HiveValue(const std::string& root, const std::string& path, const std::string& name) {
  std::string script =
      "import json,sys\n"
      "k=json.load(open(sys.argv[1]))['key']\n"
      "for part in sys.argv[2].split('\\\\'):\n"
      "  k={n.lower():v for n,v in k.get('subkeys',{}).items()}.get(part.lower())\n"
      "  if k is None: print('<missing>'); sys.exit(0)\n"
      "v={n.lower():v for n,v in k.get('values',{}).items()}.get(sys.argv[3].lower())\n"
      "print('<none>' if v is None else v['data'])\n";
  testenv::WriteFile(Dir() + "/hive.py", script);
  std::string out;
  // The hive is read from <Root>/registry/<root>.json; path and name are single-quoted for the
  // shell.
  cmsworld::Tool("python3 " + Dir() + "/hive.py " + testenv::Root() + "/registry/" + root +
                     ".json '" + path + "' '" + name + "'",
                 &out);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(ControlInterface, SelfRegistrationWritesAndRemovesTheHive) {
  Lib lib;
  ASSERT_TRUE(lib.Loaded());
  // Registration returns 0 and writes the keys read below; an empty name reads a key's default
  // value.
  ASSERT_EQ(lib.registerServer(), 0u);
  const std::string clsid = "CLSID\\{2B92874C-DCA6-4641-AEA5-BAEDE459B41C}";
  const std::string hkcr = "HKEY_CLASSES_ROOT";
  EXPECT_EQ(HiveValue(hkcr, clsid + "\\InprocServer32", ""), "libQelmor.so");
  EXPECT_EQ(HiveValue(hkcr, clsid, ""), "Qelmor Control");
  EXPECT_EQ(HiveValue(hkcr, clsid + "\\ProgID", ""), "Qelmor.QelmorCtrl.1");
  EXPECT_EQ(HiveValue(hkcr, clsid + "\\TypeLib", ""), "{B3918642-A623-4383-9EAA-EF9D5B1A74A7}");
  EXPECT_EQ(HiveValue(hkcr, "Qelmor.QelmorCtrl.1\\CLSID", ""),
            "{2B92874C-DCA6-4641-AEA5-BAEDE459B41C}");
  EXPECT_EQ(HiveValue(hkcr, "TypeLib\\{B3918642-A623-4383-9EAA-EF9D5B1A74A7}\\1.0", ""),
            "Qelmor ActiveX Control module");
  EXPECT_EQ(HiveValue(hkcr, "Interface\\{6CE765B1-CD1B-44A0-ABE6-66723E25BB44}", ""), "_DQelmor");
  EXPECT_EQ(HiveValue(hkcr, "Component Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}", "409"),
            "Controls safely initializable from persistent data!");
  EXPECT_EQ(HiveValue(hkcr, "Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "409"),
            "Controls safely scriptable!");
  for (const char* cat :
       {"{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "{7DD95802-9882-11CF-9FA9-00AA006C42C4}"})
    EXPECT_EQ(HiveValue(hkcr, clsid + "\\Implemented Categories\\" + cat, ""), "");
  // The property page's CLSID is not fixed here; only its leading brace is checked.
  EXPECT_EQ(HiveValue(hkcr, "Qelmor.QelmorPropPage.1\\CLSID", "").front(), '{');

  // Late binding by program id finds the library through the registration.
  Shell("cp " + testenv::LibDir() + "/libQelmor.so " + testenv::InstallDir() + "/");
  auto control = pd::CreateInstance("Qelmor.QelmorCtrl.1");
  ASSERT_NE(control, nullptr);
  int id = 0;
  // Names resolve case-insensitively to members: errorcode gives id 3, while geterrorcode, which
  // no member bears, is unknown.
  EXPECT_EQ(control->IdOfName("geterrorcode", id), pd::kUnknownName);
  EXPECT_EQ(control->IdOfName("errorcode", id), pd::kOk);
  EXPECT_EQ(id, 3);

  // Unregistering removes the class, program id and type library keys, each now read as <missing>.
  ASSERT_EQ(lib.unregisterServer(), 0u);
  EXPECT_EQ(HiveValue(hkcr, clsid, ""), "<missing>");
  EXPECT_EQ(HiveValue(hkcr, "Qelmor.QelmorCtrl.1", ""), "<missing>");
  EXPECT_EQ(HiveValue(hkcr, "TypeLib\\{B3918642-A623-4383-9EAA-EF9D5B1A74A7}", ""), "<missing>");

  // A hive that is no hive: the type library is the first step refused.
  testenv::WriteFile(testenv::Root() + "/registry/HKEY_CLASSES_ROOT.json", "not json");
  EXPECT_EQ(lib.registerServer(), 0x80040200u);
}

// Lists the soft key, selects it with its PIN, signs, envelopes in both directions and opens,
// checking each product with openssl; the one control carries the selection through every step.
TEST(ControlInterface, TheMethodTableOnASoftKey) {
  Lib lib;
  ASSERT_TRUE(lib.Loaded());
  ASSERT_TRUE(softukey::CreateKey(2603, "WEBRSA1", "--alg rsa"));
  ASSERT_TRUE(cmsworld::InstallAll());
  Control c(lib);
  // On failure the control's last error is printed with the assertion.
  ASSERT_EQ(c.Long("GetSKFUkeyList"), 0) << c.Text("GetLastErrorInfo", {Value::I4(0)});
  std::string list = c.Property("AllUKeyList");
  // The text before the first '|' is the "name(serial)" entry that DevName and SelectUKey take.
  std::string entry = list.substr(0, list.find('|'));
  ASSERT_EQ(entry, softukey::DeviceNameOf("WEBRSA1") + "(WEBRSA1)");

  // The listed certificate is the key's: openssl reads its serial.
  ASSERT_EQ(c.Put("DevName", Value::Text(entry)), 0);
  std::string cert = c.Text("GetCert");
  std::string certFile = cmsworld::TempFile("listed.crt", cert);
  std::string serial = Shell("openssl x509 -in " + certFile + " -noout -serial");
  // openssl prints the serial in upper case after "serial="; the control returns it lower-cased,
  // while the list keeps the upper-case form between '|' marks.
  std::string lower = serial.substr(serial.find('=') + 1);
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(c.Text("GetSerialNumber"), lower);
  EXPECT_NE(list.find("|" + serial.substr(serial.find('=') + 1) + "|"), std::string::npos);

  // An empty PIN fails with the prompt text rather than a retry count.
  EXPECT_FALSE(c.Bool("SelectUKey", {Value::Text(entry), Value::Text("")}));
  EXPECT_EQ(c.Text("GetLastErrorInfo", {Value::I4(0)}), "请输入密码!");
  ASSERT_TRUE(c.Bool("SelectUKey", {Value::Text(entry), Value::Text(cmsworld::kUserPin)}));
  ASSERT_TRUE(c.Bool("IsLogIn", {Value::Text(entry)}));
  // After a successful select, DevPWD hands back the PIN given.
  EXPECT_EQ(c.Property("DevPWD"), cmsworld::kUserPin);

  // The PIN is also set for the "P11" interface before signing.
  ASSERT_TRUE(
      c.Bool("SetPasswd", {Value::Text("P11"), Value::Text(cmsworld::kUserPin), Value::I4(-1)}));
  ASSERT_TRUE(c.Bool("Sign", {Value::Text("web page content")}))
      << c.Text("GetLastErrorInfo", {Value::I4(0)});
  // SignedData is a PEM S/MIME signature that openssl verifies against the RSA root, writing out
  // the content it carries.
  std::string sig = cmsworld::TempFile("sig.pem", c.Property("SignedData"));
  std::string verified = Dir() + "/verified.txt";
  Shell("openssl smime -verify -inform PEM -in " + sig + " -CAfile " + cmsworld::RsaRoot() +
        " -out " + verified + " 2>/dev/null");
  EXPECT_EQ(testenv::ReadFile(verified), "web page content");
  // CurrentCert follows the signer.
  EXPECT_EQ(c.Text("GetSubjectEx", {Value::Text("CN")}),
            Shell("openssl x509 -in " + certFile +
                  " -noout -subject -nameopt utf8,sname,sep_comma_plus | "
                  "sed 's/.*CN=//; s/,.*//'"));

  // Enveloped by openssl for the key's encryption certificate, opened by
  // the key.
  std::string encCert = cmsworld::TempFile("enc.crt", c.Text("GetCertEx", {Value::I4(1)}));
  std::string plain = cmsworld::TempFile("plain.txt", "for the holder only");
  // openssl envelopes with 3DES; Decrypt opens it on the key and leaves the text in DecryptedData.
  std::string env = Shell("openssl smime -encrypt -des3 -outform PEM -in " + plain + " " + encCert);
  ASSERT_TRUE(c.Bool("Decrypt", {Value::Text(env)})) << c.Text("GetLastErrorInfo", {Value::I4(0)});
  EXPECT_EQ(c.Property("DecryptedData"), "for the holder only");
  // A pipe is no enveloped file: refused, never waited for.
  std::string pipe = Dir() + "/pipe";
  Shell("rm -f " + pipe + " && mkfifo " + pipe);
  // DecryptFile on the writerless FIFO returns false with the read-failure message instead of
  // blocking.
  EXPECT_FALSE(c.Bool("DecryptFile", {Value::Text(pipe), Value::Text(Dir() + "/opened.txt")}));
  EXPECT_EQ(c.Text("GetLastErrorInfo", {Value::I4(0)}), "读取加密文件失败!");

  // Enveloped by the control for a certificate of openssl's, opened by openssl.
  Certs other = MakeCerts("Recipient CA");
  // Encrypt for a leaf of a fresh openssl CA leaves PEM in EncryptedData that openssl opens with
  // that leaf's key.
  ASSERT_TRUE(c.Bool("Encrypt", {Value::Text("to the recipient"), Value::Text(other.leafPem)}))
      << c.Text("GetLastErrorInfo", {Value::I4(0)});
  std::string enc = cmsworld::TempFile("enc.pem", c.Property("EncryptedData"));
  EXPECT_EQ(Shell("openssl smime -decrypt -inform PEM -in " + enc + " -recip " + other.leafFile +
                  " -inkey " + other.leafKey),
            "to the recipient");

  // A wrong PIN for an entry not yet confirmed in this process names the
  // retries left.
  ASSERT_TRUE(softukey::CreateKey(2603, "WEBRSA2", "--alg rsa"));
  // A second key added while the control lives; its first wrong PIN reports 9 tries left.
  std::string second = softukey::DeviceNameOf("WEBRSA2") + "(WEBRSA2)";
  EXPECT_FALSE(c.Bool("SelectUKey", {Value::Text(second), Value::Text("000000")}));
  EXPECT_EQ(c.Text("GetLastErrorInfo", {Value::I4(0)}),
            "登录设备失败，口令是否正确,您还有9次尝试机会!!");
}

}  // namespace
