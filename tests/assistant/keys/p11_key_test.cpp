// PostponeCertWithP11 against PKCS#11 modules we reach through a recording
// stand-in (fixtures/p11_spy.cpp): the soft key's own module for its 2603
// and 2604 keys, and SoftHSM2 holding certificates put there by the test.
// One table of walks: which objects take which certificate, the results and
// messages of every failure, the log lines, and the calls in their order,
// clean-up included.
#include "assistant/keys/p11_key.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "assistant/keys/key_type.h"
#include "platform/crypt/base64.h"
#include "platform/paths.h"
#include "sim/ca/sim_ca.h"
#include "sim/ukey/store/key_store.h"
#include "tests/assistant/assistant_log.h"
#include "tests/support/p11_module.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace {

using p11test::Bytes;

// Both SetUpSoftHsm and Now load this module directly to fill the token and read it back; the walk
// itself reaches it through the spy library.
constexpr char kSoftHsm[] = "/usr/lib/softhsm/libsofthsm2.so";
// This must be the same user PIN that softhsm2-util --init-token is given in SetUpSoftHsm, or the
// login there fails.
constexpr char kSoftHsmPin[] = "123456";

// A self-signed RSA certificate whose key usage is `usage` (0: none).
Bytes SelfSigned(const std::string& cn, int usage) {
  // Every call makes a fresh 2048-bit key, so even the same cn gives different DER bytes. The
  // checks compare whole DER values, which keeps old and renewed certificates apart.
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* x = X509_new();
  // Version value 2 is X.509 v3, which the key usage extension needs.
  X509_set_version(x, 2);
  // The serial is the hash of cn masked to 24 bits, so it always fits a positive long.
  ASN1_INTEGER_set(X509_get_serialNumber(x), static_cast<long>(std::hash<std::string>()(cn) & 0xffffff));
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 30L * 86400);
  X509_set_pubkey(x, key);
  std::string bits;
  // This builds the key usage text from four bits. Usage 192 (0x80|0x40) gives
  // "digitalSignature,nonRepudiation", 48 (0x20|0x10) gives "keyEncipherment,dataEncipherment",
  // and 128 gives only "digitalSignature". Bits outside these four are ignored.
  for (auto [bit, text] : {std::pair{0x80, "digitalSignature"}, std::pair{0x40, "nonRepudiation"},
                           std::pair{0x20, "keyEncipherment"}, std::pair{0x10, "dataEncipherment"}})
    if (usage & bit) bits += (bits.empty() ? "" : ",") + std::string(text);
  // Usage 0 adds no extension at all, making an object that the usage rules match neither way
  // (NoObjectOfEitherKeyUsageFails).
  if (!bits.empty()) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, NID_key_usage, bits.c_str());
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_sign(x, key, EVP_sha256());
  // This is the usual two-pass DER encoding: the call with null returns the length, and the second
  // call writes the bytes and advances p.
  int n = i2d_X509(x, nullptr);
  Bytes der(n);
  unsigned char* p = der.data();
  i2d_X509(x, &p);
  X509_free(x);
  EVP_PKEY_free(key);
  return der;
}

// This gives the DER subject name used as CKA_SUBJECT for the SoftHSM objects; der must hold a
// certificate that parses.
Bytes SubjectOf(const Bytes& der) {
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  int n = i2d_X509_NAME(X509_get_subject_name(x), nullptr);
  Bytes out(n);
  unsigned char* q = out.data();
  i2d_X509_NAME(X509_get_subject_name(x), &q);
  X509_free(x);
  return out;
}

std::string B64(const Bytes& der) {
  return platform::crypt::Base64Encode(der.data(), der.size());
}

// One certificate object put into the SoftHSM token.
struct HsmObject {
  Bytes id;
  int usage;
};

// The form with a trailing zero byte is logged as its text (for example "[Info]: C#2"), while the
// form without it is logged as "[!! NOT STRING !!]". Both forms are still matched by identifier,
// as X#1 shows.
Bytes Text(const std::string& s, bool nul = true) {
  Bytes b(s.begin(), s.end());
  if (nul) b.push_back(0);
  return b;
}

enum class Target { kSoftKey, kSoftHsm };
// Each value breaks the environment in one way before the walk runs; the switch in Walk applies it
// after the spy is installed and the texts are encoded.
enum class Setup { kNone, kPullKey, kRemoveLibrary, kNoFunctionListEntry, kNoTarget, kShortText,
                   kBadText };
// What an object holds afterwards.
enum class After { kNewSign, kNewEnc, kSame };

struct WalkCase {
  const char* name;
  int keyType;
  Target target;
  std::vector<HsmObject> objects;  // SoftHSM only; the soft key has its own
  Setup setup;
  // The format is Call#n=rv, so only the nth call of that function returns rv. For example,
  // C_GetSlotList#2=0x5 fails the second slot listing alone, and C_FindObjects#2=0x30 appears in
  // the log as 48.
  std::string fail;  // calls the stand-in fails
  // This is the value PostponeCertWithP11 must return; message is the text it must leave in
  // CP11Key::message.
  int result;
  std::string message;
  std::vector<After> after;  // per object: the soft key's sign, enc; SoftHSM's in order
  // Each line must occur somewhere in the assistant log, compared whole; other lines may appear
  // around it.
  std::vector<std::string> logs;
  // Empty means the call order is not checked for that case.
  std::vector<std::string> calls;  // the whole sequence, when given
};

// gtest prints a parameter through PrintTo, so failures show only the case name instead of a byte
// dump of the whole struct.
void PrintTo(const WalkCase& c, std::ostream* os) {
  *os << c.name;
}

// The slot list is asked for twice, and SecondSlotListFails fails the second request alone.
const std::vector<std::string> kOpen = {"C_Initialize", "C_GetSlotList", "C_GetSlotList",
                                        "C_OpenSession", "C_FindObjectsInit"};
// A walk that opened a session always ends with these three calls. A failure before the session
// ends with C_Finalize alone, and a failing C_Initialize is followed by no other call.
const std::vector<std::string> kClose = {"C_FindObjectsFinal", "C_CloseSession", "C_Finalize"};
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// These are the calls made for each object found: the search step, two attribute reads and the
// write. In HaiTaiKeyByIdentifier, two such groups and a last empty C_FindObjects end the search.
const std::vector<std::string> kOneObject = {"C_FindObjects", "C_GetAttributeValue",
                                             "C_GetAttributeValue", "C_SetAttributeValue"};
const std::string kBanner = "[Success]:----------------------PostponeCertWithP11--------------------------"
                            " , 返回值: 0...";
const std::string kEnd = "[Success]:C_FindObjectsFinal C_CloseSession C_Finalize , 返回值: 0...";

// For 2603, only an identifier with #2 (sign) or #1 (enc) after other characters decides, so #2abc
// stays despite usage 192. For other codes, usage 192 takes the signing certificate and 48 the
// encryption one. When SoftHSM refuses C_SetAttributeValue, the walk creates a new object and
// destroys the old one. A refused write on the soft key fails the result, yet the other
// certificate is still written.
const WalkCase kCases[] = {
    {"HaiTaiKeyByIdentifier", 2603, Target::kSoftKey, {}, Setup::kNone, "", 0, "",
     {After::kNewSign, After::kNewEnc},
     {kBanner, "[Success]:C_GetFunctionList , 返回值: 0...", "[Info]: ZERE_ECC#2 , 记录值",
      "[Success]:C_SetAttributeValue-sign , 返回值: 0...", "[Info]: ZERE_ECC#1 , 记录值",
      "[Success]:C_SetAttributeValue-enc , 返回值: 0...", kEnd},
     Join({kOpen, kOneObject, kOneObject, {"C_FindObjects"}, kClose})},
    {"OtherKeyByKeyUsage", 2604, Target::kSoftKey, {}, Setup::kNone, "", 0, "",
     {After::kNewSign, After::kNewEnc},
     {"[Info]: [!! NOT STRING !!] , 记录值", "[Success]:C_SetAttributeValue-sign , 返回值: 0...",
      "[Success]:C_SetAttributeValue-enc , 返回值: 0...", kEnd},
     {}},
    {"SoftHsmByKeyUsage", 2604, Target::kSoftHsm,
     {{Text("01", false), 192}, {Text("02", false), 48}, {Text("03", false), 128}},
     Setup::kNone, "", 0, "", {After::kNewSign, After::kNewEnc, After::kSame},
     {"[Error]: C_SetAttributeValue-sign , 错误返回值: 16...",
      "[Success]:C_CreateObject-sign , 返回值: 0...", "[Success]:C_DestroyObject-sign , 返回值: 0...",
      "[Success]:C_CreateObject-enc , 返回值: 0...", kEnd},
     {}},
    {"IdentifierWinsOverKeyUsage", 2603, Target::kSoftHsm,
     {{Text("C#2"), 48}, {Text("C#1"), 192}}, Setup::kNone, "", 0, "",
     {After::kNewSign, After::kNewEnc}, {"[Info]: C#2 , 记录值", "[Info]: C#1 , 记录值"}, {}},
    {"MarkAtTheStartOfAnIdentifierIsNotAMatch", 2603, Target::kSoftHsm,
     {{Text("#2abc"), 192}, {Text("X#1", false), 48}, {Bytes(), 48}}, Setup::kNone, "", 0, "",
     {After::kSame, After::kNewEnc, After::kSame},
     {"[Info]: #2abc , 记录值", "[Info]: [!! NOT STRING !!] , 记录值", "[Info]: [!! NULL !!] , 记录值"},
     {}},
    {"TwoSigningCertificatesBothTakeTheNewOne", 2434, Target::kSoftHsm,
     {{Text("A", false), 192}, {Text("B", false), 192}}, Setup::kNone, "", 0, "",
     {After::kNewSign, After::kNewSign}, {}, {}},
    // Nothing written is no renewal: the walk fails rather than report success.
    {"TokenWithoutCertificatesWritesNothingAndFails", 2433, Target::kSoftHsm, {}, Setup::kNone, "",
     kP11StepFailed, kP11NothingReplacedText, {},
     {"[Error]: 未找到可更新的证书对象 , 错误返回值: -3007..."},
     Join({kOpen, {"C_FindObjects"}, kClose})},
    {"NoObjectOfEitherKeyUsageFails", 2434, Target::kSoftHsm,
     {{Text("A", false), 128}, {Text("B", false), 0}}, Setup::kNone, "", kP11StepFailed,
     kP11NothingReplacedText, {After::kSame, After::kSame}, {}, {}},
    {"ShortCertificateText", 2603, Target::kSoftKey, {}, Setup::kShortText, "",
     kP11CertificateTextTooShort, "证书base64码长度异常", {After::kSame, After::kSame}, {kBanner}, {}},
    {"KeyTypeWithoutPkcs11Library", 2804, Target::kSoftKey, {}, Setup::kNone, "",
     kP11InvalidKeyType, "无效的UKEY类型", {After::kSame, After::kSame}, {}, {}},
    {"LibraryMissing", 2604, Target::kSoftKey, {}, Setup::kRemoveLibrary, "", kP11LoadFailed,
     "初始化P11库失败", {After::kSame, After::kSame}, {}, {}},
    {"LibraryWithoutFunctionListEntry", 2604, Target::kSoftKey, {}, Setup::kNoFunctionListEntry,
     "", kP11NoFunctionListEntry, "P11函数初始化失败", {After::kSame, After::kSame}, {}, {}},
    {"FunctionListNotGiven", 2604, Target::kSoftKey, {}, Setup::kNoTarget, "", kP11NoFunctionList,
     "Get Function List Pointer Error", {After::kSame, After::kSame}, {}, {}},
    {"InitializeFails", 2603, Target::kSoftKey, {}, Setup::kNone, "C_Initialize#1=0x5",
     kP11InitializeFailed, "C_Initialize初始化失败", {After::kSame, After::kSame}, {},
     {"C_Initialize"}},
    {"SlotListFails", 2603, Target::kSoftKey, {}, Setup::kNone, "C_GetSlotList#1=0x5",
     kP11SlotListFailed, "C_GetSlotList 失败", {After::kSame, After::kSame}, {},
     {"C_Initialize", "C_GetSlotList", "C_Finalize"}},
    {"NoToken", 2603, Target::kSoftKey, {}, Setup::kPullKey, "", kP11NoToken, "没有发现设备",
     {After::kSame, After::kSame}, {"[Success]:C_GetSlotList : no token , 返回值: 0..."},
     {"C_Initialize", "C_GetSlotList", "C_Finalize"}},
    {"SecondSlotListFails", 2603, Target::kSoftKey, {}, Setup::kNone, "C_GetSlotList#2=0x5",
     kP11StepFailed, "C_GetSlotList 2 failed", {After::kSame, After::kSame}, {},
     {"C_Initialize", "C_GetSlotList", "C_GetSlotList", "C_Finalize"}},
    {"OpenSessionFails", 2603, Target::kSoftKey, {}, Setup::kNone, "C_OpenSession#1=0x5",
     kP11StepFailed, "C_OpenSession failed", {After::kSame, After::kSame}, {},
     {"C_Initialize", "C_GetSlotList", "C_GetSlotList", "C_OpenSession", "C_Finalize"}},
    {"SearchCannotStart", 2603, Target::kSoftKey, {}, Setup::kNone, "C_FindObjectsInit#1=0x5",
     kP11StepFailed, "C_FindObjectsInit failed", {After::kSame, After::kSame}, {},
     Join({kOpen, kClose})},
    {"SearchFailsAfterTheFirstObject", 2603, Target::kSoftKey, {}, Setup::kNone,
     "C_FindObjects#2=0x30", kP11StepFailed, "C_FindObjects failed",
     {After::kNewSign, After::kSame}, {"[Error]: C_FindObjects Error , 错误返回值: 48..."},
     Join({kOpen, kOneObject, {"C_FindObjects"}, kClose})},
    {"AttributesCannotBeReadEndTheWalk", 2603, Target::kSoftKey, {}, Setup::kNone,
     "C_GetAttributeValue#1=0x30", kP11StepFailed, "获取延期证书对象失败",
     {After::kSame, After::kSame}, {"[Error]: C_GetAttributeValue 失败 , 错误返回值: 48..."},
     Join({kOpen, {"C_FindObjects", "C_GetAttributeValue"}, kClose})},
    // A refused certificate fails the renewal; the other one is still written.
    {"RefusedSigningCertificateFailsAfterTheWalk", 2603, Target::kSoftKey, {}, Setup::kNone,
     "C_SetAttributeValue#1=0x30", kP11StepFailed, "C_SetAttributeValue sign failed",
     {After::kSame, After::kNewEnc}, {"[Error]: C_SetAttributeValue-sign , 错误返回值: 48..."}, {}},
    {"UndecodableCertificateText", 2603, Target::kSoftKey, {}, Setup::kBadText, "",
     kP11StepFailed, "CertBase64toByte modp_b64_decode failed", {After::kSame, After::kSame},
     {"[Error]: CertBase64toByte-modp_b64_decode , 错误返回值: -1..."}, {}},
};

// SetUp installs the soft-key libraries and stops the case if that fails. TearDown clears the key
// type that Walk selects, so the next case and later tests start from code 0.
class PostponeCertWithP11Walk : public ::testing::TestWithParam<WalkCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(softukey::InstallLibraries()); }
  void TearDown() override { SelectKeyType(0, 0); }

  // SOFTHSM2_CONF is set before softhsm2-util and the module load, so both use the same token
  // directory under the test root. before_ receives each old certificate in object order, which
  // the After checks rely on.
  bool SetUpSoftHsm(const std::vector<HsmObject>& objects) {
    std::string dir = testenv::Root() + "/softhsm";
    platform::paths::MakeDirs(dir + "/tokens");
    testenv::WriteFile(dir + "/softhsm2.conf", "directories.tokendir = " + dir +
                                                   "/tokens\nobjectstore.backend = file\n"
                                                   "log.level = ERROR\n");
    setenv("SOFTHSM2_CONF", (dir + "/softhsm2.conf").c_str(), 1);
    std::string out;
    if (p11test::RunTool("softhsm2-util --init-token --free --label renewal --pin 123456 "
                         "--so-pin 12345678",
                         &out) != 0) {
      ADD_FAILURE() << out;
      return false;
    }
    p11test::Module m;
    if (!m.Load(kSoftHsm) || !m.Init()) return false;
    CK_SESSION_HANDLE s = m.Open();
    if (m.Login(s, kSoftHsmPin) != CKR_OK) return false;
    for (size_t i = 0; i < objects.size(); ++i) {
      Bytes der = SelfSigned("old " + std::to_string(i), objects[i].usage);
      Bytes subject = SubjectOf(der), id = objects[i].id;
      std::string label = "cert " + std::to_string(i);
      CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
      CK_CERTIFICATE_TYPE type = CKC_X_509;
      CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
      std::vector<CK_ATTRIBUTE> t = {p11test::Attr(CKA_CLASS, cls),
                                     p11test::Attr(CKA_CERTIFICATE_TYPE, type),
                                     p11test::Attr(CKA_TOKEN, yes),
                                     p11test::Attr(CKA_PRIVATE, no),
                                     {CKA_LABEL, label.data(), label.size()},
                                     p11test::Attr(CKA_SUBJECT, subject),
                                     p11test::Attr(CKA_VALUE, der)};
      // An empty id leaves CKA_ID out altogether; the walk logs such an object as "[!! NULL !!]".
      if (!id.empty()) t.push_back(p11test::Attr(CKA_ID, id));
      CK_OBJECT_HANDLE h = 0;
      if (m->C_CreateObject(s, t.data(), t.size(), &h) != CKR_OK) return false;
      before_.push_back(der);
    }
    return true;
  }

  // What each object holds now: the soft key's two certificates, or
  // SoftHSM's by identifier (each identifier once).
  std::vector<Bytes> Now(const WalkCase& c) {
    std::vector<Bytes> now;
    if (c.target == Target::kSoftKey) {
      std::shared_ptr<const ukey::store::Key> key;
      // The certificates the walk rewrites are in the first container of the first application,
      // read as sign then enc, matching the order of the two After entries.
      EXPECT_EQ(ukey::store::KeyStore().Snapshot(serial_, key), 0u);
      if (key) now = {key->apps[0].containers[0].signCert, key->apps[0].containers[0].encCert};
      return now;
    }
    p11test::Module m;
    EXPECT_TRUE(m.Load(kSoftHsm) && m.Init());
    CK_SESSION_HANDLE s = m.Open();
    for (const HsmObject& o : c.objects) {
      CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
      Bytes id = o.id;
      std::vector<CK_ATTRIBUTE> t = {p11test::Attr(CKA_CLASS, cls)};
      if (!id.empty()) t.push_back(p11test::Attr(CKA_ID, id));
      auto found = m.Find(s, t);
      // An object without an identifier is told apart by its label.
      std::vector<Bytes> values;
      // A search by class alone also returns the objects that have identifiers. Only handles whose
      // own CKA_ID is empty are kept then, so the single object without an identifier is the one
      // picked.
      for (auto h : found)
        if (!id.empty() || m.Attribute(s, h, CKA_ID).empty()) values.push_back(m.Attribute(s, h, CKA_VALUE));
      // A walk that creates a replacement without destroying the old object leaves two values for
      // one identifier, and this check fails.
      EXPECT_EQ(values.size(), 1u) << "one object per identifier";
      // An empty value is pushed when nothing is found, so the indexes still line up with c.after
      // and before_.
      now.push_back(values.empty() ? Bytes() : values[0]);
    }
    return now;
  }

  // This is set only in soft-key cases; kPullKey and Now use it to reach that key.
  std::string serial_;
  std::vector<Bytes> before_;
};

TEST_P(PostponeCertWithP11Walk, Walk) {
  const WalkCase& c = GetParam();
  std::string system = platform::paths::SystemFolder();
  std::string target;
  Bytes newSign, newEnc;
  if (c.target == Target::kSoftKey) {
    // Soft keys exist only as 2603 and 2604, so any other code gets a 2603 key.
    // KeyTypeWithoutPkcs11Library (2804) is refused before any module is loaded anyway.
    int made = c.keyType == 2603 || c.keyType == 2604 ? c.keyType : 2603;
    serial_ = softukey::MakeKey(made, "--alg rsa");
    ASSERT_FALSE(serial_.empty());
    std::shared_ptr<const ukey::store::Key> key;
    ASSERT_EQ(ukey::store::KeyStore().Snapshot(serial_, key), 0u);
    const auto& cont = key->apps[0].containers[0];
    before_ = {cont.signCert, cont.encCert};
    std::string error;
    // The new certificates are issued over the container's own public keys, so each renewed
    // certificate belongs to the private key already on the key.
    auto ca = ca::SimCa::Open(ca::SimCa::DefaultFolder(), error);
    ASSERT_TRUE(ca) << error;
    for (bool sign : {true, false}) {
      simcrypto::PKey k = simcrypto::PrivateKeyFromDer(sign ? cont.sign.priv : cont.enc.priv);
      ca::IssueRequest req;
      req.publicKey = k.get();
      req.subject = "C=CN,O=Renewed,CN=renewed holder";
      req.use = sign ? ca::CertUse::kSign : ca::CertUse::kEnc;
      (sign ? newSign : newEnc) = ca->Issue(req, error);
    }
    target = system + "/libsoftp11.so";
  } else {
    ASSERT_TRUE(SetUpSoftHsm(c.objects));
    // Usage 192 and 48 are the signing and encryption usages that the SoftHSM cases match objects
    // by.
    newSign = SelfSigned("renewed signing", 192);
    newEnc = SelfSigned("renewed encryption", 48);
    target = kSoftHsm;
  }
  std::string vendor = Pkcs11LibraryFor(c.keyType);
  // The last four characters of the catalogue name are swapped for ".so" in the system folder; for
  // example, "hdpkcs11_jit.dll" becomes system + "/hdpkcs11_jit.so". Copying the spy there makes
  // the walk load it under the name the catalogue gives.
  std::string vendorFile = vendor.empty() ? "" : system + "/" + vendor.substr(0, vendor.size() - 4) + ".so";
  if (!vendorFile.empty())
    std::filesystem::copy_file(testenv::LibDir() + "/p11_spy.so", vendorFile,
                               std::filesystem::copy_options::overwrite_existing);
  std::string calls = testenv::TempDir() + "/calls.txt";
  // With an empty target, the spy has no module to take a function list from, which gives
  // kP11NoFunctionList in FunctionListNotGiven.
  setenv("ORVA_P11_SPY_TARGET", c.setup == Setup::kNoTarget ? "" : target.c_str(), 1);
  setenv("ORVA_P11_SPY_LOG", calls.c_str(), 1);
  setenv("ORVA_P11_SPY_FAIL", c.fail.c_str(), 1);
  // The texts are encoded before the switch so that kShortText and kBadText can cut or replace
  // them.
  std::string signText = B64(newSign), encText = B64(newEnc);
  switch (c.setup) {
    case Setup::kPullKey:
      // With the key pulled, the first slot listing finds no token, and the walk logs "no token"
      // and finalises without asking a second time.
      ASSERT_EQ(softukey::Run("pull " + serial_), 0);
      break;
    case Setup::kRemoveLibrary:
      std::filesystem::remove(vendorFile);
      break;
    case Setup::kNoFunctionListEntry:
      // The vendor file is overwritten with another test library, which loads but gives the walk
      // kP11NoFunctionListEntry.
      std::filesystem::copy_file(testenv::LibDir() + "/probe_library_system.so", vendorFile,
                                 std::filesystem::copy_options::overwrite_existing);
      break;
    case Setup::kShortText:
      // Only the encryption text is cut, to one character below the minimum length. The walk still
      // rejects it before writing either certificate, logging only the banner.
      encText = encText.substr(0, kP11MinCertificateText - 1);
      break;
    case Setup::kBadText:
      // 600 asterisks are not base64, so decoding fails and neither certificate changes.
      signText = encText = std::string(600, '*');
      break;
    default:
      break;
  }
  // PostponeCertWithP11 takes its library from the current key type, so the case's code must be
  // selected as an arrival (second argument 1) first.
  SelectKeyType(c.keyType, 1);

  CP11Key key;
  int result = key.PostponeCertWithP11("国密IC卡-media", signText, encText);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(key.message, c.message);
  std::vector<Bytes> now = Now(c);
  ASSERT_EQ(now.size(), c.after.size());
  for (size_t i = 0; i < now.size(); ++i) {
    const Bytes& wanted = c.after[i] == After::kNewSign  ? newSign
                          : c.after[i] == After::kNewEnc ? newEnc
                                                        : before_[i];
    EXPECT_TRUE(now[i] == wanted) << "object " << i;
  }
  // The log lines are compared whole, so spacing and the trailing "..." must match exactly.
  auto lines = testlog::LogLines();
  for (const std::string& line : c.logs)
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  if (!c.calls.empty()) {
    std::vector<std::string> made;
    std::istringstream in(testenv::ReadFile(calls));
    // The call log holds one function name per line, in the order the walk made the calls.
    for (std::string l; std::getline(in, l);) made.push_back(l);
    EXPECT_EQ(made, c.calls);
  }
}

// The case name becomes the test name, so each name must stay unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Table, PostponeCertWithP11Walk, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
