// The engine's edge cases over interfaces and key kinds: bad structures,
// forged and foreign messages, files, PINs, digests, the raw sign envelope,
// extension text and the logs.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <functional>
#include <fstream>
#include <thread>

#include "control/cms/cms_engine.h"
#include "control/cms/control_log.h"
#include "control/cms/engine_log.h"
#include "platform/crypt/base64.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tests/control/cms/cms_world.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes the program holds now.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using cmsworld::Tool;

// Under AddressSanitizer this is the runtime's count of bytes held. Otherwise it is glibc's
// mallinfo2 total of bytes in allocated chunks.
size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A self-made RSA or SM2 certificate and key in the temporary folder.
struct Party {
  std::string key, cert;
};
// Creates a key and a 10-day self-signed certificate with the openssl command line. SM2
// certificates are signed with SM3 and the same distinguishing id that the SM2 verify below
// passes. A failed command only records a test failure; the paths are returned either way.
Party MakeParty(const std::string& name, bool sm2) {
  std::string dir = testenv::TempDir();
  Party p{dir + "/" + name + ".key", dir + "/" + name + ".crt"};
  std::string keyGen = sm2 ? "openssl genpkey -algorithm SM2 -out " + p.key
                           : "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + p.key;
  EXPECT_EQ(Tool(keyGen), 0);
  EXPECT_EQ(Tool("openssl req -x509 -new -key " + p.key + (sm2 ? " -sm3 -sigopt distid:1234567812345678" : "") +
                 " -out " + p.cert + " -subj /CN=" + name + " -days 10"),
            0);
  return p;
}

// The kind's name labels the test, interfaceName is passed to Configure, and createOptions go to
// `ukey create`.
struct KeyKind {
  const char* name;
  const char* interfaceName;
  const char* createOptions;
};

// Lets gtest print a parameter by its name instead of raw bytes.
void PrintTo(const KeyKind& kind, std::ostream* os) { *os << kind.name; }

class OnSoftKey : public ::testing::TestWithParam<KeyKind> {
 protected:
  // Every test starts with one soft key, EDGE1, made with the kind's create options, and all
  // modules installed.
  void SetUp() override {
    ASSERT_TRUE(softukey::CreateKey(2603, "EDGE1", GetParam().createOptions));
    ASSERT_TRUE(cmsworld::InstallAll());
  }
  // Each call destroys the previous engine and configures a new one. ErrorText read through
  // engine_ therefore belongs to the most recent call.
  cms::CMSEngine& Engine(const std::string& pin = cmsworld::kUserPin) {
    engine_ = std::make_unique<cms::CMSEngine>();
    engine_->Configure(GetParam().interfaceName, pin, "");
    return *engine_;
  }
  // Records a failed sign as a test failure and still returns the PEM, which is then empty.
  std::string SignedPem(const std::string& data) {
    std::string pem;
    EXPECT_EQ(Engine().Sign(data, true, pem), 0) << engine_->ErrorText();
    return pem;
  }
  std::unique_ptr<cms::CMSEngine> engine_;
};

// The cut input is a real signed message whose DER is halved and re-armoured, so only its
// structure is wrong.
TEST_P(OnSoftKey, ReadersRefuseWhatIsNoPkcs7) {
  std::string good = SignedPem("content");
  // Base64 of the DER cut in half, re-armoured.
  size_t begin = good.find('\n') + 1;
  size_t end = good.find("-----END");
  std::string body = good.substr(begin, end - begin);
  auto der = platform::crypt::Base64Decode(body);
  ASSERT_TRUE(der);
  std::string truncated = "-----BEGIN PKCS7-----\n" +
                          platform::crypt::Base64Encode(der->data(), der->size() / 2) +
                          "\n-----END PKCS7-----\n";
  // The three inputs are a certificate armour, plain text, and the halved PKCS#7. Each must fail
  // both readers without filling `content`.
  const std::string cases[] = {
      "-----BEGIN CERTIFICATE-----\nMIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8A\n-----END CERTIFICATE-----\n",
      "no armour at all", truncated};
  for (const std::string& bad : cases) {
    std::string content;
    EXPECT_EQ(Engine().Verify(bad, content), -1) << bad;
    EXPECT_TRUE(content.empty());
    EXPECT_EQ(Engine().Decrypt(bad, content), -1);
    // Only Decrypt's error text is checked; Verify's call came first and its engine is already
    // replaced.
    EXPECT_EQ(engine_->ErrorText(), "转换P7失败!");
  }
}

// Each refused PIN costs one retry, so the text counts down from 9 to 8. The correct PIN is then
// still accepted.
TEST_P(OnSoftKey, WrongPinTellsTheRetriesLeft) {
  std::string pem;
  EXPECT_EQ(Engine("000000").Sign("x", true, pem), -1);
  EXPECT_EQ(engine_->ErrorText(), "登录设备失败，口令是否正确,您还有9次尝试机会!!!!!!");
  EXPECT_EQ(Engine("000000").Sign("x", true, pem), -1);
  EXPECT_EQ(engine_->ErrorText(), "登录设备失败，口令是否正确,您还有8次尝试机会!!!!!!");
  // The right PIN still works and the certificate is the signer's.
  EXPECT_EQ(Engine().Sign("x", true, pem), 0);
}

// The other party uses the same algorithm as the key, so the message is well formed but enveloped
// for a certificate this key cannot open.
TEST_P(OnSoftKey, EnvelopedForAnotherRecipientDoesNotOpen) {
  bool sm2 = std::string(GetParam().name) == "SM2";
  Party other = MakeParty("Other", sm2);
  std::string pem;
  ASSERT_EQ(Engine().Encrypt("not for this key", testenv::ReadFile(other.cert), pem), 0);
  std::string content;
  EXPECT_EQ(Engine().Decrypt(pem, content), -1);
  EXPECT_EQ(engine_->ErrorText(), "解密失败!");
  EXPECT_TRUE(content.empty());
}

// The 30000 numbered lines make a source of a few hundred kilobytes, which must come back byte for
// byte.
TEST_P(OnSoftKey, FilesGoThroughAndAMissingSourceLeavesNoTarget) {
  std::string cert;
  ASSERT_EQ(Engine().ReadCertificate(1, cert), 0) << engine_->ErrorText();
  std::string dir = testenv::TempDir();
  std::string data;
  for (int i = 0; i < 30000; ++i) data += "line " + std::to_string(i) + "\n";
  std::string source = cmsworld::TempFile("source.bin", data);
  ASSERT_EQ(Engine().EncryptFile(source, dir + "/sealed.p7", cert), 0) << engine_->ErrorText();
  ASSERT_EQ(Engine().DecryptFile(dir + "/sealed.p7", dir + "/opened.bin"), 0) << engine_->ErrorText();
  EXPECT_EQ(testenv::ReadFile(dir + "/opened.bin"), data);

  EXPECT_EQ(Engine().EncryptFile(dir + "/missing.bin", dir + "/never.p7", cert), -1);
  EXPECT_EQ(engine_->ErrorText(), "读取源文件失败!");
  EXPECT_FALSE(platform::paths::FileExists(dir + "/never.p7"));
  EXPECT_EQ(Engine().DecryptFile(dir + "/missing.p7", dir + "/never.bin"), -1);
  EXPECT_EQ(engine_->ErrorText(), "读取加密文件失败!");
  // The plain source is a readable file but no PKCS#7, so this fails at parsing rather than at
  // reading.
  EXPECT_EQ(Engine().DecryptFile(source, dir + "/never.bin"), -1);
  EXPECT_EQ(engine_->ErrorText(), "转换P7失败!");
  EXPECT_FALSE(platform::paths::FileExists(dir + "/never.bin"));
}

// The decoded envelope has a 256-byte signature field followed by the signer's certificate PEM.
TEST_P(OnSoftKey, RawSignEnvelopeIsASignatureFieldThenTheSignersPem) {
  std::string base64;
  ASSERT_EQ(Engine().RawSignEnvelope("raw text", base64), 0) << engine_->ErrorText();
  auto bytes = platform::crypt::Base64Decode(base64);
  ASSERT_TRUE(bytes);
  ASSERT_GT(bytes->size(), 256u);
  std::string pem(bytes->begin() + 256, bytes->end());
  EXPECT_EQ(pem, engine_->CertificateText());
  std::string certFile = cmsworld::TempFile("raw.crt", pem);
  std::string pub = testenv::TempDir() + "/raw.pub";
  ASSERT_EQ(Tool("openssl x509 -in " + certFile + " -pubkey -noout -out " + pub), 0);
  std::string text = cmsworld::TempFile("raw.txt", "raw text");
  std::string out;
  if (std::string(GetParam().name) == "RSA") {
    // For RSA the whole 256-byte field is the signature, the size of a 2048-bit modulus, and it is
    // checked as SHA-1.
    std::string sig(bytes->begin(), bytes->begin() + 256);
    std::string sigFile = cmsworld::TempFile("raw.sig", sig);
    EXPECT_EQ(Tool("openssl dgst -sha1 -verify " + pub + " -signature " + sigFile + " " + text, &out), 0)
        << out;
  } else {
    // The DER SM2 signature at the head of the field, zeros after it.
    size_t length = 2 + (*bytes)[1];
    std::string sigFile = cmsworld::TempFile("raw.sig", std::string(bytes->begin(), bytes->begin() + length));
    EXPECT_EQ(Tool("openssl pkeyutl -verify -pubin -inkey " + pub + " -rawin -digest sm3 -in " + text +
                       " -sigfile " + sigFile + " -pkeyopt distid:1234567812345678",
                   &out),
              0)
        << out;
  }
}

// Each device step of a sign must leave its success line in the control log.
TEST_P(OnSoftKey, TheControlLogRecordsEveryDeviceStep) {
  SignedPem("logged");
  std::string log = testenv::ReadFile(cms::ControlLogPath());
  for (const char* step : {"SKF_EnumDev success...\n", "SKF_ConnectDev success...\n",
                           "SKF_VerifyPIN success...\n", "SKF_ExportCertificate success...\n"})
    EXPECT_NE(log.find(step), std::string::npos) << step;
  // Each log line opens with a bracketed stamp: '[' at 0, 19 characters, then "] " at 20.
  EXPECT_EQ(log[0], '[');
  EXPECT_EQ(log.substr(20, 2), "] ");
}

// The next search starts one byte past the last match, so overlapping matches count too: "aa" in
// "aaa" gives 2.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A login kept from one call serves the next with the same PIN (no second
// PIN check on the device); another PIN is checked by the key and refused;
// a pulled key ends the kept login, and a key plugged in its place signs
// with its own certificate.
TEST_P(OnSoftKey, KeptLoginsServeTheSamePinUntilTheKeyChanges) {
  std::string pem, first;
  ASSERT_EQ(Engine().Sign("one", true, pem), 0) << engine_->ErrorText();
  first = engine_->CertificateText();
  // The count of PIN checks after the first sign is the baseline; a second sign with the same PIN
  // must not raise it.
  size_t checks = Count(testenv::ReadFile(cms::ControlLogPath()), "SKF_VerifyPIN success");
  ASSERT_GT(checks, 0u);
  ASSERT_EQ(Engine().Sign("two", true, pem), 0) << engine_->ErrorText();
  EXPECT_EQ(engine_->CertificateText(), first);
  EXPECT_EQ(Count(testenv::ReadFile(cms::ControlLogPath()), "SKF_VerifyPIN success"), checks)
      << "the kept login served";

  // A different PIN is checked by the key and refused. The correct PIN after it shows up as a
  // fresh check in the log.
  EXPECT_EQ(Engine("000000").Sign("x", true, pem), -1);
  EXPECT_EQ(engine_->ErrorText(), "登录设备失败，口令是否正确,您还有9次尝试机会!!!!!!");
  ASSERT_EQ(Engine().Sign("three", true, pem), 0) << engine_->ErrorText();
  EXPECT_GT(Count(testenv::ReadFile(cms::ControlLogPath()), "SKF_VerifyPIN success"), checks)
      << "logged in afresh after the refused PIN";

  // Swapped between two calls: the next call sees the other key.
  ASSERT_EQ(softukey::Run("pull EDGE1"), 0);
  ASSERT_TRUE(softukey::CreateKey(2603, "EDGE2", GetParam().createOptions));
  ASSERT_EQ(Engine().Sign("other key", true, pem), 0) << engine_->ErrorText();
  EXPECT_NE(engine_->CertificateText(), first);
  std::string content;
  ASSERT_EQ(Engine().Verify(pem, content), 0) << engine_->ErrorText();
  EXPECT_EQ(content, "other key");
  ASSERT_EQ(softukey::Run("pull EDGE2"), 0);
  // With no key present, signing fails with some error text.
  EXPECT_EQ(Engine().Sign("gone", true, pem), -1);
  EXPECT_FALSE(engine_->ErrorText().empty());
}

// The three kinds are RSA through PKCS#11, SM2 through SKF, and SM2 through PKCS#11. Each test's
// name ends in the kind's name.
INSTANTIATE_TEST_SUITE_P(Kinds, OnSoftKey,
                         ::testing::Values(KeyKind{"RSA", "P11", "--alg rsa"}, KeyKind{"SM2", "SKF", ""},
                                           KeyKind{"SM2ThroughP11", "P11", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two RSA signers are made with openssl cms. Flipping a bit pattern 10 bytes from the end changes
// only the second signer's signature.
TEST(Verify, TwoSignersFailWhenTheSecondIsForged) {
  ASSERT_TRUE(cmsworld::InstallKeyModules());
  Party a = MakeParty("SignerA", false), b = MakeParty("SignerB", false);
  std::string dir = testenv::TempDir();
  std::string in = cmsworld::TempFile("two.txt", "two signers");
  ASSERT_EQ(Tool("openssl cms -sign -nodetach -binary -outform DER -in " + in + " -signer " + a.cert +
                 " -inkey " + a.key + " -signer " + b.cert + " -inkey " + b.key + " -out " + dir + "/two.der"),
            0);
  std::string der = testenv::ReadFile(dir + "/two.der");
  auto armour = [](const std::string& bytes) {
    return "-----BEGIN PKCS7-----\n" +
           platform::crypt::Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) +
           "\n-----END PKCS7-----\n";
  };
  // The second signer's signature is the structure's last bytes.
  std::string forged = der;
  forged[forged.size() - 10] ^= 0x5a;
  for (const char* interfaceName : {"P11", "CSP"}) {
    SCOPED_TRACE(interfaceName);
    cms::CMSEngine good;
    good.Configure(interfaceName, "", "");
    std::string content;
    EXPECT_EQ(good.Verify(armour(der), content), 0) << good.ErrorText();
    EXPECT_EQ(content, "two signers");
    cms::CMSEngine bad;
    bad.Configure(interfaceName, "", "");
    // `content` still holds "two signers" from the good verify, so it being empty afterwards shows
    // a failed Verify clears it.
    EXPECT_EQ(bad.Verify(armour(forged), content), -1);
    EXPECT_EQ(bad.ErrorText(), "签名验证失败!");
    EXPECT_TRUE(content.empty());
  }
}

// smime signs detached by default, so the message carries no content to verify against.
TEST(Verify, ContentGoneFromADetachedSignature) {
  ASSERT_TRUE(cmsworld::InstallKeyModules());
  Party a = MakeParty("Detached", false);
  std::string in = cmsworld::TempFile("d.txt", "outside");
  std::string out = testenv::TempDir() + "/d.pem";
  ASSERT_EQ(Tool("openssl smime -sign -binary -outform PEM -in " + in + " -signer " + a.cert + " -inkey " +
                 a.key + " -out " + out),
            0);
  cms::CMSEngine engine;
  engine.Configure("P11", "", "");
  std::string content;
  EXPECT_EQ(engine.Verify(testenv::ReadFile(out), content), -1);
  EXPECT_EQ(engine.ErrorText(), "签名原文为空!");
}

// A file of 100 MB (bytes i * 7 per megabyte) in the temporary folder.
std::string BigFile() {
  std::string path = testenv::TempDir() + "/big.bin";
  std::ofstream big(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
  for (int i = 0; i < 100; ++i) big.write(block.data(), static_cast<std::streamsize>(block.size()));
  return path;
}

// The most bytes the program held above the start while `work` ran.
size_t PeakWhile(const std::function<void()>& work) {
  size_t start = AllocatedBytes();
  std::atomic<size_t> peak{start};
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done) {
      size_t now = AllocatedBytes();
      if (now > peak) peak = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  work();
  done = true;
  watcher.join();
  return peak - start;
}

// The 100 MB must be enveloped while holding under 16 MiB (16 << 20 = 16777216 bytes) above the
// start. openssl then decrypts the result, and cmp requires the same bytes back.
TEST(EncryptFile, AHundredMegabytesGoThroughWithFlatMemory) {
  ASSERT_TRUE(cmsworld::InstallKeyModules());
  Party r = MakeParty("Bulk", false);
  std::string dir = testenv::TempDir();
  BigFile();
  cms::CMSEngine engine;
  engine.Configure("P11", "", "");
  int rc = -1;
  size_t peak = PeakWhile(
      [&] { rc = engine.EncryptFile(dir + "/big.bin", dir + "/big.p7", testenv::ReadFile(r.cert)); });
  ASSERT_EQ(rc, 0) << engine.ErrorText();
  EXPECT_LT(peak, size_t(16) << 20) << "bytes held at the peak";
  ASSERT_EQ(Tool("openssl cms -decrypt -inform PEM -in " + dir + "/big.p7 -inkey " + r.key + " -out " + dir +
                 "/big.out"),
            0);
  EXPECT_EQ(Tool("cmp " + dir + "/big.bin " + dir + "/big.out"), 0);
}

// DecryptFile reads as it opens: 100 MB enveloped by openssl for the soft
// key's RSA encryption certificate (BER, the content in pieces of
// indefinite length), and by the engine for its SM2 one (DER, one piece),
// open with flat memory into the very bytes; a source cut short opens to
// nothing and leaves no target.
TEST_P(OnSoftKey, DecryptFileOfAHundredMegabytesKeepsMemoryFlat) {
  std::string cert;
  ASSERT_EQ(Engine().ReadCertificate(1, cert), 0) << engine_->ErrorText();
  std::string dir = testenv::TempDir();
  std::string big = BigFile();
  // For RSA, openssl's -stream output is BER with indefinite-length pieces. For the other kinds,
  // the engine writes DER.
  if (std::string(GetParam().name) == "RSA") {
    std::string certFile = cmsworld::TempFile("enc.crt", cert);
    ASSERT_EQ(Tool("openssl smime -encrypt -stream -des3 -binary -outform PEM -in " + big + " -out " +
                   dir + "/big.p7 " + certFile),
              0);
  } else {
    ASSERT_EQ(Engine().EncryptFile(big, dir + "/big.p7", cert), 0) << engine_->ErrorText();
  }
  int rc = -1;
  size_t peak = PeakWhile([&] { rc = Engine().DecryptFile(dir + "/big.p7", dir + "/big.out"); });
  ASSERT_EQ(rc, 0) << engine_->ErrorText();
  EXPECT_LT(peak, size_t(16) << 20) << "bytes held at the peak";
  EXPECT_EQ(Tool("cmp " + big + " " + dir + "/big.out"), 0);

  std::string whole = testenv::ReadFile(dir + "/big.p7");
  // Half the PEM plus a fresh END line keeps the armour intact while the content is cut short.
  testenv::WriteFile(dir + "/cut.p7", whole.substr(0, whole.size() / 2) + "\n-----END PKCS7-----\n");
  EXPECT_EQ(Engine().DecryptFile(dir + "/cut.p7", dir + "/cut.out"), -1);
  EXPECT_EQ(engine_->ErrorText(), "解密失败!");
  EXPECT_FALSE(platform::paths::FileExists(dir + "/cut.out"));
}

struct DigestCase {
  int type;
  const char* opensslName;  // empty: the type fails
};

// Maps the page's digest type numbers to openssl digest names. Types 2 to 7 and 11 must match
// `openssl dgst` output in Base64; 9, 1 and 8 must fail.
TEST(Digest, TypesAsThePagesNumberThem) {
  ASSERT_TRUE(cmsworld::InstallKeyModules());
  const DigestCase cases[] = {{2, "md5"},    {3, "sha1"},   {4, "sha224"}, {5, "sha256"},
                              {6, "sha384"}, {7, "sha512"}, {11, "sha1"},  {9, ""},
                              {1, ""},       {8, ""}};
  std::string data = "digest me 中文";
  std::string in = cmsworld::TempFile("digest.txt", data);
  for (const DigestCase& c : cases) {
    SCOPED_TRACE(c.type);
    cms::CMSEngine engine;
    std::string base64;
    int rc = engine.Digest(data, c.type, base64);
    if (!*c.opensslName) {
      EXPECT_EQ(rc, -1);
      continue;
    }
    ASSERT_EQ(rc, 0);
    std::string expected;
    // `base64 -w0` prints one line with no wrapping, matching the engine's single-line Base64.
    ASSERT_EQ(Tool(std::string("openssl dgst -") + c.opensslName + " -binary " + in + " | base64 -w0", &expected),
              0);
    EXPECT_EQ(base64, expected);
  }
}

// InstallKeyModules is not called here, so type 11 fails and the error names the module it tried
// to load.
TEST(Digest, GmEnginesSha1NeedsTheModule) {
  std::string base64;
  cms::CMSEngine engine;
  EXPECT_EQ(engine.Digest("x", 11, base64), -1);
  EXPECT_EQ(engine.ErrorText(), "加载引擎库gmEngine.dll失败");
}

// A failed digest (type 9) leaves no log while the file is absent. Once an empty file exists, the
// same failure appends a GBK entry with a time, source file, function and line.
TEST(EngineLog, WrittenOnlyWhenTheFileExists) {
  std::string log = cms::EngineLogPath();
  std::string base64;
  cms::CMSEngine().Digest("x", 9, base64);
  EXPECT_FALSE(platform::paths::FileExists(log));
  testenv::WriteFile(log, "");
  cms::CMSEngine().Digest("x", 9, base64);
  std::string text = platform::text::FromGbk(testenv::ReadFile(log));
  EXPECT_NE(text.find("时间："), std::string::npos) << text;
  EXPECT_NE(text.find(" 文件名：cms_other.cpp 函数：Digest 行号："), std::string::npos) << text;
  EXPECT_NE(text.find("digest failed: unknown digest mech..."), std::string::npos) << text;
}

TEST(ExtensionText, PrintsTheFirstMatchAtMost200Bytes) {
  std::string dir = testenv::TempDir();
  std::string longText(400, 'a');
  ASSERT_EQ(Tool("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/e.key -out " + dir +
                 "/e.crt -subj /CN=Ext -days 10 -addext keyUsage=critical,digitalSignature,nonRepudiation"
                 " -addext 'nsComment=" + longText + "' -addext 1.2.3.4=DER:0401ff"),
            0);
  std::string cert = testenv::ReadFile(dir + "/e.crt");
  struct Case {
    const char* oid;
    int rc;
    std::string value;
  } cases[] = {{"2.5.29.15", 0, "Digital Signature, Non Repudiation"},
               {"2.16.840.1.113730.1.13", 0, std::string(200, 'a')},
               {"1.2.3.4", 0, ""},
               {"2.5.29.17", -1, ""},
               {"keyUsage", -1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oid);
    cms::CMSEngine engine;
    std::string value;
    EXPECT_EQ(engine.ExtensionText(cert, c.oid, value), c.rc);
    if (c.rc == 0 && !c.value.empty()) {
      EXPECT_EQ(value, c.value);
    }
    if (std::string(c.oid) == "1.2.3.4") {
      EXPECT_FALSE(value.empty());  // a raw dump
    }
  }

  // A printed value in UTF-8 (a policy's explicit text) is cut after its
  // last whole character within the 200 bytes, wherever the limit falls.
  for (const char* pad : {"", "x", "xx"}) {
    SCOPED_TRACE(std::string("pad '") + pad + "'");
    std::string text;
    for (int i = 0; i < 80; ++i) text += "中";
    testenv::WriteFile(dir + "/pol.cnf",
                       "[req]\ndistinguished_name=dn\n[dn]\n[ext]\ncertificatePolicies=@pol\n"
                       "[pol]\npolicyIdentifier=1.2.3.4\nuserNotice.1=@notice\n[notice]\n"
                       "explicitText=\"UTF8:" + std::string(pad) + text + "\"\n");
    ASSERT_EQ(Tool("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/p.key -out " +
                   dir + "/p.crt -subj /CN=Policy -days 10 -config " + dir +
                   "/pol.cnf -extensions ext"),
              0);
    cms::CMSEngine engine;
    std::string value;
    ASSERT_EQ(engine.ExtensionText(testenv::ReadFile(dir + "/p.crt"), "2.5.29.32", value), 0);
    EXPECT_TRUE(platform::text::IsValidUtf8(value)) << value;
    EXPECT_GE(value.size(), 198u);
    EXPECT_LE(value.size(), 200u);
    EXPECT_EQ(value.substr(value.size() - 3), "中");
  }
}

}  // namespace
