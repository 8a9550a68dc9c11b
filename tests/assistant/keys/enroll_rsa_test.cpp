// RSA requests and installations on the soft key's CSP through the
// enrollment objects and the certificate control, with what the simulated CA
// issues for the requests. The requests, the installed certificates and the
// keys are checked with OpenSSL's command line: the request's own signature,
// a hash signed in the container verified against the installed certificate,
// data encrypted to the encryption certificate decrypted in the container.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdio.h>

#include <functional>

#include "assistant/core/platform_version.h"
#include "assistant/keys/generate_rsa_request.h"
#include "assistant/keys/install_cert_lra_info.h"
#include "assistant/keys/install_renewed_by_control.h"
#include "assistant/keys/install_rsa_response.h"
#include "assistant/keys/key_type.h"
#include "components/cert_control/derazorud.h"
#include "components/enrollment/legacy_enroll.h"
#include "components/enrollment/x509_enrollment.h"
#include "platform/crypt/base64.h"
#include "platform/csp/csp.h"
#include "platform/dispatch/error_text.h"
#include "sim/ca/sim_ca.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace {

namespace csp = platform::csp;
namespace disp = platform::dispatch;
using Bytes = std::vector<unsigned char>;

constexpr char kHaiTai[] = "HaiTai Cryptographic Service Provider 20050";

std::string B64(const Bytes& b) {
  return platform::crypt::Base64Encode(b.data(), b.size());
}

// Wraps the Base64 at 64 characters per line, with a shorter last line, and ends every line with a
// newline.
std::string Pem(const Bytes& der) {
  std::string b64 = B64(der), out = "-----BEGIN CERTIFICATE-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END CERTIFICATE-----\n";
}

// stderr is merged into the output, so OpenSSL's error messages end up in the returned text.
// status is the exit code, or -1 when popen failed or the process did not exit normally; with no
// pipe the read loop is skipped.
std::string Openssl(const std::string& args, int* status = nullptr) {
  std::string out;
  FILE* p = popen(("openssl " + args + " 2>&1").c_str(), "r");
  char buf[4096];
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int rc = p ? pclose(p) : -1;
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// Files live in the shared temp folder under fixed names. A later call with the same name
// overwrites the earlier file.
std::string File(const std::string& name, const std::string& data) {
  std::string path = testenv::TempDir() + "/" + name;
  testenv::WriteFile(path, data);
  return path;
}

std::string File(const std::string& name, const Bytes& data) {
  return File(name, std::string(data.begin(), data.end()));
}

// A failed acquire is recorded as a test failure and returns a null context, which callers check
// before use.
std::unique_ptr<csp::Context> Container(const std::string& name) {
  std::unique_ptr<csp::Context> c;
  EXPECT_EQ(csp::Context::Acquire(name, kHaiTai, 1, 0, c), 0u) << name;
  return c;
}

// What the authority answers an RSA request with.
struct Issued {
  Bytes signDer, encDer;
  // The private key of the encryption certificate, generated on the CA's side. It is kept so that
  // tests can wrap it into an envelope for the container.
  simcrypto::PKey encKey;
  std::string response;  // Base64 PKCS#7
};

class EnrollRsa : public ::testing::Test {
 protected:
  void SetUp() override {
    // The soft key's libraries must be installed before MakeKey and before any CSP call, which are
    // served through them.
    ASSERT_TRUE(softukey::InstallLibraries());
    serial_ = softukey::MakeKey(2603, "--alg rsa");
    ASSERT_FALSE(serial_.empty());
    SelectKeyType(2603, 1);
    csp::SetPinPrompt([](const std::string&, std::string& pin) {
      pin = "774209";
      return true;
    });
    // Registers in-process factories, so that the code under test creating these class ids gets
    // the enrollment objects linked into the test.
    disp::RegisterFactory(enrollment::kClassId,
                          [] { return std::make_unique<enrollment::CX509Enrollment>(); });
    disp::RegisterFactory(legacyenroll::kClassId,
                          [] { return std::make_unique<enrollment::CLegacyEnroll>(); });
    window_.certControl = &control_;
    // Records each message box text and answers 1 as if the user had chosen it, so no test blocks
    // on a box.
    window_.messageBox = [this](const std::string& text, const std::string&, unsigned) {
      boxes_.push_back(text);
      return 1;
    };
    std::string error;
    ca_ = ca::SimCa::Open(ca::SimCa::DefaultFolder(), error);
    ASSERT_TRUE(ca_) << error;
  }
  void TearDown() override {
    // Clears any fault a test left armed and pulls the key, so neither carries into the next test.
    csp::SetPinPrompt(nullptr);
    softukey::Run("clear-faults");
    softukey::Run("pull " + serial_);
  }

  // Issues two certificates for one subject. The signing one is for the request's own public key.
  // The encryption one is for a fresh 2048-bit key made here. The response bundles the signing
  // certificate with the RSA issuing and root certificates. An early return leaves all fields
  // empty.
  Issued Issue(const std::string& request) {
    Issued out;
    auto der = platform::crypt::Base64Decode(request);
    EXPECT_TRUE(der);
    if (!der) return out;
    ca::crypto_pkey_ptr key = ca::PublicKeyFromPkcs10(*der);
    EXPECT_TRUE(key);
    if (!key) return out;
    std::string error;
    ca::IssueRequest req;
    req.publicKey = key.get();
    req.subject = "C=CN,O=机构,CN=李四";
    req.issuer = ca::Issuer::kAuthority;
    out.signDer = ca_->Issue(req, error);
    out.encKey = simcrypto::RsaGenerate(2048);
    req.publicKey = out.encKey.get();
    // The same request is reused, and only the key and the use change, so both certificates share
    // subject and issuer.
    req.use = ca::CertUse::kEnc;
    out.encDer = ca_->Issue(req, error);
    out.response =
        B64(ca::Pkcs7CertResponse({out.signDer, ca_->IssuingCertificate(ca::KeyAlg::kRsa),
                                   ca_->RootCertificate(ca::KeyAlg::kRsa)},
                                  error));
    EXPECT_TRUE(error.empty()) << error;
    return out;
  }

  // The request as OpenSSL reads it, its self-signature checked.
  std::string ShowRequest(const std::string& request) {
    auto der = platform::crypt::Base64Decode(request);
    int status = 0;
    // -verify checks the request's self-signature, and the status must be 0. An undecodable
    // request is written as an empty file, which OpenSSL then refuses.
    std::string text = Openssl(
        "req -inform DER -in " + File("req.der", der ? *der : Bytes()) + " -verify -noout -text",
        &status);
    EXPECT_EQ(status, 0) << text;
    return text;
  }

  // A hash signed in the container verifies with the installed signing
  // certificate; data encrypted to the encryption certificate decrypts in it.
  void ExpectUsable(const std::string& container, const Issued& issued) {
    auto c = Container(container);
    ASSERT_TRUE(c);
    Bytes installed;
    ASSERT_EQ(c->GetCertificate(csp::kAtSignature, installed), 0u);
    EXPECT_EQ(installed, issued.signDer);
    std::string data = "签名的数据 " + container;
    unsigned char hash[32];
    unsigned int n = 0;
    // The SHA-256 digest is computed here and signed in the container. OpenSSL then verifies it
    // over the same data with the public key taken from the installed certificate, so the
    // container's signature must be in the byte order OpenSSL expects.
    EVP_Digest(data.data(), data.size(), hash, &n, EVP_sha256(), nullptr);
    Bytes signature;
    ASSERT_EQ(c->SignHash(csp::kAtSignature, csp::kCalgSha256, Bytes(hash, hash + n), signature),
              0u);
    std::string pub =
        Openssl("x509 -in " + File("installed.pem", Pem(installed)) + " -pubkey -noout");
    int status = 0;
    std::string out = Openssl("dgst -sha256 -verify " + File("pub.pem", pub) + " -signature " +
                                  File("sig.bin", signature) + " " + File("data.txt", data),
                              &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Verified OK"), std::string::npos) << out;

    // OpenSSL encrypts to the encryption certificate's public key. Decrypting inside the container
    // with its key-exchange key shows that the envelope placed the CA-made private key there.
    out = Openssl("pkeyutl -encrypt -certin -inkey " + File("enc.pem", Pem(issued.encDer)) +
                      " -in " + File("plain.txt", std::string("加密的数据")) + " -out " +
                      testenv::TempDir() + "/cipher.bin",
                  &status);
    ASSERT_EQ(status, 0) << out;
    std::string cipher = testenv::ReadFile(testenv::TempDir() + "/cipher.bin");
    Bytes plain;
    ASSERT_EQ(c->Decrypt(csp::kAtKeyExchange, Bytes(cipher.begin(), cipher.end()), plain), 0u);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "加密的数据");
  }

  std::string serial_;
  std::unique_ptr<ca::SimCa> ca_;
  derazorud::DErazOrud control_;
  // window_.certControl is set in SetUp to point at control_, so the install paths in these tests
  // go through this control.
  MainWindowKeys window_;
  std::vector<std::string> boxes_;
};

TEST_F(EnrollRsa, NewerPlatformRequestAndCmsEnvelopeInstalledAndUsable) {
  SetPlatformVersion(6.1);
  std::string request = GenerateRsaRequest(window_, kHaiTai, 1);
  ASSERT_FALSE(request.empty()) << (boxes_.empty() ? "" : boxes_[0]);
  std::string shown = ShowRequest(request);
  for (const char* part :
       {"verify OK", "Subject: C = CN, CN = TestUser", "Public-Key: (1024 bit)",
        "sha256WithRSAEncryption", "Data Encipherment", "TLS Web Client Authentication"})
    EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;
  // GenerateRsaRequest records the container it used in window_.containerName. The install below
  // passes that name on.
  ASSERT_FALSE(window_.containerName.empty());

  Issued issued = Issue(request);
  std::string error;
  Bytes envelope = ca::MakeRsaKeyEnvelope(issued.signDer, issued.encKey.get(), error);
  ASSERT_TRUE(error.empty()) << error;
  // The install text is the PKCS#7 response and the Base64 envelope, joined by "|".
  std::string info = issued.response + "|" + B64(envelope);
  ASSERT_EQ(InstallCertLraInfo(window_, kInstallRsa, kHaiTai, window_.containerName,
                               Pem(issued.signDer), info),
            0)
      << window_.errorText << control_.LastErrorText();
  ExpectUsable(window_.containerName, issued);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(EnrollRsa, LegacyPlatformRequestAndSixFieldEnvelopeInstalledAndUsable) {
  SetPlatformVersion(5.1);
  std::string request = GenerateRsaRequest(window_, kHaiTai, 1);
  ASSERT_FALSE(request.empty()) << (boxes_.empty() ? "" : boxes_[0]);
  std::string shown = ShowRequest(request);
  for (const char* part : {"verify OK", "Subject: C = CN, CN = TestUser", "Public-Key: (1024 bit)",
                           "md5WithRSAEncryption", "TLS Web Client Authentication"})
    EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;
  // The legacy request carries no critical Key Usage extension, unlike the newer platform's
  // request.
  EXPECT_EQ(shown.find("Key Usage: critical"), std::string::npos) << shown;

  Issued issued = Issue(request);
  auto der = platform::crypt::Base64Decode(request);
  ca::crypto_pkey_ptr signKey = ca::PublicKeyFromPkcs10(*der);
  std::string error;
  // The six-field envelope is built from the public key taken out of the request itself.
  std::string fields =
      ca::MakeRsaKeyEnvelopeFields(signKey.get(), issued.encDer, issued.encKey.get(), error);
  ASSERT_TRUE(error.empty()) << error;
  // No container name is kept on this platform: the control finds it.
  ASSERT_EQ(InstallCertLraInfo(window_, kInstallRsa, kHaiTai, "", Pem(issued.signDer),
                               issued.response + "|" + fields),
            0)
      << window_.errorText << control_.LastErrorText();
  // The container the request's key is in.
  std::unique_ptr<csp::Context> list;
  ASSERT_EQ(csp::Context::Acquire("", kHaiTai, 1, csp::kVerifyContext, list), 0u);
  std::string name, found;
  // The first call passes first = true and later calls false. The loop ends on any nonzero answer,
  // whether that is the end of the list or an error.
  for (bool first = true; list->EnumContainers(first, name) == 0; first = false) {
    Bytes cert;
    // Keeps the container whose signing certificate equals the issued one; with several matches,
    // the last one found wins.
    if (Container(name)->GetCertificate(csp::kAtSignature, cert) == 0 && cert == issued.signDer)
      found = name;
  }
  ASSERT_FALSE(found.empty());
  Bytes enc;
  ASSERT_EQ(Container(found)->GetCertificate(csp::kAtKeyExchange, enc), 0u);
  EXPECT_EQ(enc, issued.encDer);
  ExpectUsable(found, issued);
}

TEST_F(EnrollRsa, ResponsesAndEnvelopesThatDoNotInstall) {
  SetPlatformVersion(6.1);
  std::string request = GenerateRsaRequest(window_, kHaiTai, 1);
  ASSERT_FALSE(request.empty());
  Issued issued = Issue(request);

  // A response for a key no container holds.
  simcrypto::PKey stranger = simcrypto::RsaGenerate(1024);
  std::string error;
  ca::IssueRequest req;
  req.publicKey = stranger.get();
  req.subject = "CN=nobody";
  std::string foreign = B64(ca::Pkcs7CertResponse({ca_->Issue(req, error)}, error));
  // On 6.1, a response for a key held by no container is refused and errorText gets the platform's
  // words. On 5.1 the same response, and text that is not even Base64, are refused with the legacy
  // code.
  EXPECT_EQ(InstallRsaResponse(window_, foreign), kRsaResponseRefused);
  EXPECT_EQ(window_.errorText, "找不到对象或属性。");
  SetPlatformVersion(5.1);
  EXPECT_EQ(InstallRsaResponse(window_, foreign), kRsaResponseLegacyRefused);
  EXPECT_EQ(InstallRsaResponse(window_, "not base64 at all"), kRsaResponseLegacyRefused);
  SetPlatformVersion(6.1);

  // A six-field envelope whose digest is wrong: the box with the control's
  // words, its code, and the signing certificate installed all the same.
  auto der = platform::crypt::Base64Decode(request);
  ca::crypto_pkey_ptr signKey = ca::PublicKeyFromPkcs10(*der);
  std::string fields =
      ca::MakeRsaKeyEnvelopeFields(signKey.get(), issued.encDer, issued.encKey.get(), error);
  // Flips the last character between '0' and '1'; any other last character becomes '0'. Either way
  // the envelope's digest no longer matches.
  fields.back() = fields.back() == '0' ? '1' : '0';
  int rc = InstallCertLraInfo(window_, kInstallRsa, kHaiTai, window_.containerName,
                              Pem(issued.signDer), issued.response + "|" + fields);
  EXPECT_EQ(rc, static_cast<int>(derazorud::kEnvelopeNotForKey));
  // Exactly one box, with the control's words, while the signing certificate checked below is
  // installed all the same.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "安装加密私钥数字信封失败: 密钥对摘要校验失败");
  Bytes installed;
  ASSERT_EQ(Container(window_.containerName)->GetCertificate(csp::kAtSignature, installed), 0u);
  EXPECT_EQ(installed, issued.signDer);

  // A one-field envelope for another key: refused without a box.
  Bytes otherEnvelope = ca::MakeRsaKeyEnvelope(ca_->Issue(req, error), issued.encKey.get(), error);
  boxes_.clear();
  EXPECT_NE(InstallCertLraInfo(window_, kInstallRsa, kHaiTai, window_.containerName,
                               Pem(issued.signDer), issued.response + "|" + B64(otherEnvelope)),
            0);
  EXPECT_TRUE(boxes_.empty());
  // An algorithm value other than the install constants is refused with kInstallBadAlgorithm, and
  // errorText is set.
  EXPECT_EQ(InstallCertLraInfo(window_, 2, kHaiTai, "", "", ""), kInstallBadAlgorithm);
  EXPECT_EQ(window_.errorText, "无效的加密介质设备类型.");
}

// A failing component: the box carries the platform's words for its code.
TEST_F(EnrollRsa, RequestFailuresShowThePlatformsWords) {
  struct Case {
    double platform;
    std::string provider;
    std::string fault;
    std::string box;
  } cases[] = {
      {6.1, "No Such Provider", "", "请求的提供程序不存在。"},
      {5.1, "No Such Provider", "", "请求的提供程序不存在。"},
      {6.1, kHaiTai, "CspGenerateKey 0x80091234", "Unknown error 0x80091234"},
      {6.1, kHaiTai, "CspSignHash 0x80040203", "IDispatch error #3"},
      {5.1, kHaiTai, "CspAcquire 0x80100069", "智能卡已被移除，所以无法进行进一步通信。"},
  };
  for (const Case& c : cases) {
    SetPlatformVersion(c.platform);
    boxes_.clear();
    if (!c.fault.empty()) {
      // --once fails only the next call of that function, and clear-faults after each row makes
      // sure nothing stays armed.
      ASSERT_EQ(softukey::Run("fault " + c.fault + " --once"), 0);
    }
    // Each failure yields an empty request and exactly one box, holding the platform's text for
    // the failing code.
    EXPECT_EQ(GenerateRsaRequest(window_, c.provider, 1), "") << c.box;
    EXPECT_EQ(boxes_, std::vector<std::string>{c.box});
    softukey::Run("clear-faults");
  }
}

TEST_F(EnrollRsa, RenewedCertificatesThroughTheControl) {
  SetPlatformVersion(6.1);
  std::string request = GenerateRsaRequest(window_, kHaiTai, 1);
  Issued issued = Issue(request);
  std::string sign = Pem(issued.signDer);
  // Texts that are too short are refused with kRenewNoCertificate before anything is installed.
  EXPECT_EQ(InstallRenewedCertsByControl(window_, kHaiTai, "short", "short"), kRenewNoCertificate);
  // 512 characters exactly is not longer than 512: nothing is written.
  std::string exact = B64(issued.signDer).substr(0, 512);
  EXPECT_EQ(InstallRenewedCertsByControl(window_, kHaiTai, exact, exact), kRenewNoCertificate);
  ASSERT_GT(sign.size(), 512u);
  // An empty encryption text installs only the signing certificate into the container kept by
  // GenerateRsaRequest.
  EXPECT_EQ(InstallRenewedCertsByControl(window_, kHaiTai, sign, ""), 0)
      << control_.LastErrorText();
  Bytes installed;
  ASSERT_EQ(Container(window_.containerName)->GetCertificate(csp::kAtSignature, installed), 0u);
  EXPECT_EQ(installed, issued.signDer);
  // The encryption certificate's key is in no container yet.
  EXPECT_EQ(InstallRenewedCertsByControl(window_, kHaiTai, sign, Pem(issued.encDer)),
            kRenewEncRefused);
  // An encryption certificate offered in the signing position is refused with kRenewSignRefused.
  EXPECT_EQ(InstallRenewedCertsByControl(window_, kHaiTai, Pem(issued.encDer), ""),
            kRenewSignRefused);
}

TEST(InstallCertLraInfoRules, MediaTestAndAlgorithmNames) {
  struct Media {
    std::string text;
    bool sm2;
  } media[] = {{MediaDescription("HT3000-HT0001", "HT0001"), true},
               {kHaiTai, true},
               {"HSIC", true},
               {"卡", true},
               {"", false},
               {"ht key", false}};
  for (const Media& m : media) {
    // The rows pass the provider name, "HSIC", "卡" and a built media description, and reject an
    // empty text and the lowercase "ht key".
    EXPECT_EQ(PassesSm2MediaTest(m.text), m.sm2) << m.text;
  }
  MainWindowKeys window;
  // With kInstallSm2 and an empty media text, the install is refused with kInstallNotSm2Media and
  // errorText is set.
  EXPECT_EQ(InstallCertLraInfo(window, kInstallSm2, "", "", "cert", ""), kInstallNotSm2Media);
  EXPECT_EQ(window.errorText, "不支持VARED发证");
  struct Name {
    const char* oid;
    const char* name;
  } names[] = {
      {"1.2.156.10197.1.1000.103", "SSF33"}, {"1.2.156.197.1.1000.103", "SSF33"},
      {"2.16.156.1.11000.3.33", "SSF33"},    {"1.2.156.197.1.102", "SCB2"},
      {"1.2.156.197.1.1000.102", "SCB2"},    {"1.2.156.10197.1.102", "SCB2"},
      {"1.2.156.10197.1.1000.102", "SCB2"},  {"1.2.156.10197.1.104", "1.2.156.10197.1.104"}};
  for (const Name& n : names) {
    // Several spellings of an OID map to SSF33 or SCB2. An OID outside these is returned unchanged
    // as its own name.
    EXPECT_EQ(SymmetricAlgorithmName(n.oid), n.name);
  }
}

}  // namespace
