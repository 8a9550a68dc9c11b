// The soft key's CSP face through platform/csp: providers as the registry
// names them, contexts on containers with the new, delete and verify flags,
// the containers listed one by one, certificates read and written, RSA key
// pairs made, hashes signed and data decrypted, the PIN asked for when an
// operation needs it, and the failures of each step.
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <filesystem>

#include "platform/csp/csp.h"
#include "platform/paths.h"
#include "sim/ukey/store/key_store.h"
#include "tests/sim/ukey/skf_api.h"

namespace {

namespace csp = platform::csp;
using namespace ukeytest;
using Bytes = std::vector<uint8_t>;

// Uses the simulated key through platform/csp the way an application would. SetUp installs the
// libraries, makes a key, adds the SIGNONLY, EMPTY and GM containers and clears any PIN prompt, so
// every test starts from that layout. Open acquires a context on one container under the provider
// named by kHaiTai. Containers walks a verify-only context's enumeration. Record takes a snapshot
// of the key's stored record, so a test can check what the provider did against what the store
// holds. AnswerPin installs a prompt that counts how often it is asked.
constexpr char kHaiTai[] = "HaiTai Cryptographic Service Provider 20050";

class CspFace : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallLibs();
    serial_ = MakeKey(2603, "--alg rsa --bits 1024");
    // SIGNONLY gets only a signing pair; asking it for an exchange certificate gives kNteNoKey.
    ASSERT_EQ(Tool("certify " + serial_ + " --container SIGNONLY --alg rsa --bits 1024 --sign-only"), 0);
    // EMPTY holds no keys, which makes it the place where the tests generate a pair.
    ASSERT_EQ(Tool("add-container EMPTY " + serial_), 0);
    // GM is certified without --alg rsa. The CSP face neither lists it nor opens it.
    ASSERT_EQ(Tool("certify " + serial_ + " --container GM"), 0);
    // SetPinPrompt is a free function, so a prompt left set would carry over into the next test.
    // TearDown clears it for the same reason, and also because the lambda in AnswerPin captures
    // this.
    csp::SetPinPrompt(nullptr);
  }
  void TearDown() override { csp::SetPinPrompt(nullptr); }
  void AnswerPin(const std::string& pin) {
    // Resets the count, so asked_ counts only the prompts made after this call.
    asked_ = 0;
    csp::SetPinPrompt([this, pin](const std::string& provider, std::string& out) {
      ++asked_;
      EXPECT_EQ(provider, kHaiTai);
      out = pin;
      // Returning true hands the PIN to the provider.
      return true;
    });
  }
  // Flags 0 opens an existing container. A failure is reported through EXPECT and returns null, so
  // callers check the pointer.
  std::unique_ptr<csp::Context> Open(const std::string& container, uint32_t flags = 0) {
    std::unique_ptr<csp::Context> c;
    EXPECT_EQ(csp::Context::Acquire(container, kHaiTai, csp::kProvRsaFull, flags, c), csp::kOk)
        << container;
    return c;
  }
  std::vector<std::string> Containers() {
    auto all = Open("", csp::kVerifyContext);
    std::vector<std::string> names;
    std::string n;
    // first is true only on the first call, which restarts the enumeration; the loop ends at the
    // first code other than kOk.
    for (bool first = true; all && all->EnumContainers(first, n) == csp::kOk; first = false)
      names.push_back(n);
    return names;
  }
  std::shared_ptr<const ukey::store::Key> Record() {
    std::shared_ptr<const ukey::store::Key> key;
    // Snapshot returns 0 when it finds the serial.
    EXPECT_EQ(ukey::store::KeyStore().Snapshot(serial_, key), 0u);
    return key;
  }
  std::string serial_;
  int asked_ = 0;
};

TEST_F(CspFace, ProvidersAreNamedByTheRegistry) {
  std::vector<csp::Provider> all;
  ASSERT_EQ(csp::ListProviders(all), 0);
  std::vector<std::string> names;
  for (const auto& p : all) names.push_back(p.name);
  // The registry lists exactly these five providers, in this order, with kHaiTai third.
  EXPECT_EQ(names, (std::vector<std::string>{"EnterSafe ePass3003 CSP v1.0",
                                             "FTsafe CSP for TELU Internal v1.0", kHaiTai,
                                             "HSIC Cryptographic Service Provider v1.0",
                                             "Longmai mToken GM3000 CSP V1.1"}));
  csp::Provider third;
  // The index counts from zero, so 2 is the third provider and 5 is past the end of five. Type 24
  // matches none of them.
  ASSERT_TRUE(csp::EnumProvider(2, csp::kProvRsaFull, third));
  EXPECT_EQ(third.name, kHaiTai);
  EXPECT_FALSE(csp::EnumProvider(5, csp::kProvRsaFull, third));
  EXPECT_FALSE(csp::EnumProvider(0, 24, third));

  std::unique_ptr<csp::Context> c;
  struct Row {
    const char* what;
    std::string provider;
    uint32_t type, flags;
    uint32_t expected;
  } rows[] = {
      {"an unregistered provider", "No Such Provider", 1, 0, csp::kNteKeysetNotDef},
      {"another provider type", kHaiTai, 24, 0, csp::kNteProvTypeNoMatch},
      {"new and delete at once", kHaiTai, 1, csp::kNewKeyset | csp::kDeleteKeyset,
       csp::kNteBadFlags},
      {"an unknown flag", kHaiTai, 1, 0x4000, csp::kNteBadFlags},
      {"a provider of no plugged key", "HSIC Cryptographic Service Provider v1.0", 1,
       csp::kVerifyContext, csp::kScardNoSmartcard},
  };
  // Each refusal returns its code, leaves the same code in LastError and gives no context.
  for (const Row& r : rows) {
    EXPECT_EQ(csp::Context::Acquire("", r.provider, r.type, r.flags, c), r.expected) << r.what;
    EXPECT_EQ(csp::LastError(), r.expected) << r.what;
    EXPECT_FALSE(c) << r.what;
  }
  // A registration whose library is gone.
  ASSERT_EQ(csp::RegisterProvider({"Gone", 1, "NoSuchLibrary.dll"}), 0);
  EXPECT_EQ(csp::Context::Acquire("", "Gone", 1, csp::kVerifyContext, c), csp::kNteProvDllNotFound);
  ASSERT_EQ(csp::UnregisterProvider("Gone"), 0);
  EXPECT_EQ(csp::Context::Acquire("", "Gone", 1, csp::kVerifyContext, c), csp::kNteKeysetNotDef);
}

TEST_F(CspFace, ContainersAreListedAndOpenedButSm2OnesStayHidden) {
  // The order is fixed, and GM is missing even though SetUp created it.
  EXPECT_EQ(Containers(), (std::vector<std::string>{"ZERE_ECC", "SIGNONLY", "EMPTY"}));
  std::unique_ptr<csp::Context> c;
  EXPECT_EQ(csp::Context::Acquire("GM", kHaiTai, 1, 0, c), csp::kNteBadKeyset);
  EXPECT_EQ(csp::Context::Acquire("NOPE", kHaiTai, 1, 0, c), csp::kNteBadKeyset);
  // Naming a container together with kVerifyContext is a flags error.
  EXPECT_EQ(csp::Context::Acquire("ZERE_ECC", kHaiTai, 1, csp::kVerifyContext, c),
            csp::kNteBadFlags);
  auto key = Record();
  struct Row {
    const char* container;
    uint32_t keySpec;
    uint32_t expected;
    const Bytes* der;
  } rows[] = {
      {"ZERE_ECC", csp::kAtSignature, csp::kOk, &key->apps[0].containers[0].signCert},
      {"ZERE_ECC", csp::kAtKeyExchange, csp::kOk, &key->apps[0].containers[0].encCert},
      {"SIGNONLY", csp::kAtSignature, csp::kOk, &key->apps[0].containers[1].signCert},
      {"SIGNONLY", csp::kAtKeyExchange, csp::kNteNoKey, nullptr},
      {"EMPTY", csp::kAtSignature, csp::kNteNoKey, nullptr},
  };
  for (const Row& r : rows) {
    auto ctx = Open(r.container);
    ASSERT_TRUE(ctx);
    Bytes der;
    EXPECT_EQ(ctx->GetCertificate(r.keySpec, der), r.expected) << r.container << " " << r.keySpec;
    if (r.der) {
      EXPECT_EQ(der, *r.der);
    }
  }
  // A key pair without its certificate.
  ASSERT_EQ(Tool("certify " + serial_ + " --container KEYS --alg rsa --bits 1024 --no-certs"), 0);
  Bytes der;
  EXPECT_EQ(Open("KEYS")->GetCertificate(csp::kAtSignature, der), csp::kScardNoSuchCertificate);
}

TEST_F(CspFace, ChangesAskForThePinWhenTheyNeedIt) {
  std::unique_ptr<csp::Context> c;
  // With no prompt installed, creating a container cannot log in.
  EXPECT_EQ(csp::Context::Acquire("FRESH", kHaiTai, 1, csp::kNewKeyset, c),
            csp::kScardNotAuthenticated)
      << "no one to ask";
  AnswerPin("000000");
  // The wrong PIN costs one retry, leaving 9.
  EXPECT_EQ(csp::Context::Acquire("FRESH", kHaiTai, 1, csp::kNewKeyset, c), csp::kScardWrongChv);
  EXPECT_EQ(Record()->apps[0].user.remaining, 9u);
  AnswerPin("774209");
  // Even with a prompt installed, kSilent means it is not called, so asked_ stays 0.
  EXPECT_EQ(csp::Context::Acquire("FRESH", kHaiTai, 1, csp::kNewKeyset | csp::kSilent, c),
            csp::kScardNotAuthenticated)
      << "a silent context never asks";
  EXPECT_EQ(asked_, 0);
  ASSERT_EQ(csp::Context::Acquire("FRESH", kHaiTai, 1, csp::kNewKeyset, c), csp::kOk);
  EXPECT_EQ(asked_, 1);
  // Creating a container that already exists gives kNteExists.
  EXPECT_EQ(csp::Context::Acquire("FRESH", kHaiTai, 1, csp::kNewKeyset, c), csp::kNteExists);
  // The fresh context gets its key without a second prompt.
  ASSERT_EQ(Open("FRESH")->GenerateKey(csp::kAtSignature, 1024), csp::kOk);
  EXPECT_EQ(asked_, 1) << "the provider keeps the login for the process";
  // The new container is listed last.
  EXPECT_EQ(Containers(), (std::vector<std::string>{"ZERE_ECC", "SIGNONLY", "EMPTY", "FRESH"}));
  // Deleting gives no context and removes the container on every face.
  ASSERT_EQ(csp::Context::Acquire("FRESH", kHaiTai, 1, csp::kDeleteKeyset, c), csp::kOk);
  // A delete succeeds without handing back a context; a second delete finds no such container.
  EXPECT_FALSE(c);
  EXPECT_EQ(csp::Context::Acquire("FRESH", kHaiTai, 1, csp::kDeleteKeyset, c), csp::kNteBadKeyset);
  for (const auto& cont : Record()->apps[0].containers) EXPECT_NE(cont.name, "FRESH");
}

TEST_F(CspFace, KeyPairsSignHashesAndDecrypt) {
  AnswerPin("774209");
  auto ctx = Open("EMPTY");
  ASSERT_TRUE(ctx);
  // 3000 bits is refused as a flags error, while 1024 is accepted.
  EXPECT_EQ(ctx->GenerateKey(csp::kAtSignature, 3000), csp::kNteBadFlags);
  ASSERT_EQ(ctx->GenerateKey(csp::kAtSignature, 1024), csp::kOk);
  Bytes spki;
  // The public key comes back as DER SubjectPublicKeyInfo, which d2i_PUBKEY parses.
  ASSERT_EQ(ctx->GetPublicKey(csp::kAtSignature, spki), csp::kOk);
  const unsigned char* p = spki.data();
  EVP_PKEY* pub = d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size()));
  ASSERT_NE(pub, nullptr);
  EXPECT_EQ(EVP_PKEY_get_bits(pub), 1024);
  const unsigned char message[] = "request body";
  Bytes hash(SHA256_DIGEST_LENGTH);
  // sizeof message counts the terminating NUL. Signing and verifying both use it, so they hash the
  // same 13 bytes.
  SHA256(message, sizeof message, hash.data());
  Bytes sig;
  // A 20-byte hash under the SHA-256 id gives kNteBadLen, and the unknown id 0x1234 gives
  // kNteBadAlgid.
  EXPECT_EQ(ctx->SignHash(csp::kAtSignature, csp::kCalgSha256, Bytes(20), sig), csp::kNteBadLen);
  EXPECT_EQ(ctx->SignHash(csp::kAtSignature, 0x1234, hash, sig), csp::kNteBadAlgid);
  ASSERT_EQ(ctx->SignHash(csp::kAtSignature, csp::kCalgSha256, hash, sig), csp::kOk);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  // OpenSSL hashes the raw message itself, so the provider's signature over the digest must verify
  // as an ordinary SHA-256 signature.
  ASSERT_EQ(EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, pub), 1);
  EXPECT_EQ(EVP_DigestVerify(md, sig.data(), sig.size(), message, sizeof message), 1)
      << "OpenSSL checks the provider's signature";
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(pub);

  // The exchange key decrypts what its certificate's key encrypted.
  auto zere = Open("ZERE_ECC");
  Bytes cert;
  ASSERT_EQ(zere->GetCertificate(csp::kAtKeyExchange, cert), csp::kOk);
  const unsigned char* q = cert.data();
  X509* x = d2i_X509(nullptr, &q, static_cast<long>(cert.size()));
  Bytes secret = {'s', '3', 'c'}, cipher;
  ASSERT_TRUE(simcrypto::RsaEncrypt(X509_get0_pubkey(x), secret.data(), secret.size(), cipher));
  X509_free(x);
  Bytes plain;
  ASSERT_EQ(zere->Decrypt(csp::kAtKeyExchange, cipher, plain), csp::kOk);
  EXPECT_EQ(plain, secret);
  // 100 bytes of 0x01 are refused with kNteBadLen.
  EXPECT_EQ(zere->Decrypt(csp::kAtKeyExchange, Bytes(100, 1), plain), csp::kNteBadLen);
}

TEST_F(CspFace, CertificateWrittenThroughTheProviderIsTheKeysOnEveryFace) {
  // ZERE_ECC's exchange certificate is written into SIGNONLY, whose own key it does not match.
  Bytes encCert = Record()->apps[0].containers[0].encCert;
  auto ctx = Open("SIGNONLY");
  // Writing a certificate needs a login, and with no prompt installed the call fails.
  EXPECT_EQ(ctx->SetCertificate(csp::kAtKeyExchange, encCert), csp::kScardNotAuthenticated);
  AnswerPin("774209");
  ASSERT_EQ(ctx->SetCertificate(csp::kAtKeyExchange, encCert), csp::kOk);
  // 30 00 is an empty DER SEQUENCE, which is refused as kNteBadData.
  EXPECT_EQ(ctx->SetCertificate(csp::kAtKeyExchange, Bytes{0x30, 0x00}), csp::kNteBadData);
  SkfApi api;
  ASSERT_TRUE(api.Load("SKFAPI20050.dll"));
  OpenedKey key;
  ASSERT_EQ(OpenFirst(api, key), SAR_OK);
  char name[] = "SIGNONLY";
  HCONTAINER con = nullptr;
  ASSERT_EQ(api.SKF_OpenContainer(key.app, name, &con), SAR_OK);
  Bytes der(4096);
  ULONG n = static_cast<ULONG>(der.size());
  // FALSE selects the exchange certificate on the SKF side. n goes in as the buffer size and comes
  // back as the length written.
  ASSERT_EQ(api.SKF_ExportCertificate(con, FALSE, der.data(), &n), SAR_OK);
  der.resize(n);
  EXPECT_EQ(der, encCert);
  api.SKF_CloseContainer(con);
  Close(api, key);
}

TEST_F(CspFace, PulledKeyEndsItsContexts) {
  auto ctx = Open("ZERE_ECC");
  // Pulling the key ends the context opened before it. With no key plugged, even a verify context
  // finds no card.
  ASSERT_EQ(Tool("pull " + serial_), 0);
  Bytes der;
  EXPECT_EQ(ctx->GetCertificate(csp::kAtSignature, der), csp::kScardRemovedCard);
  std::unique_ptr<csp::Context> c;
  EXPECT_EQ(csp::Context::Acquire("", kHaiTai, 1, csp::kVerifyContext, c), csp::kScardNoSmartcard);
  ASSERT_EQ(Tool("plug " + serial_), 0);
  // Plugging the key back does not revive the old context, but a new one reads the certificate
  // again.
  EXPECT_EQ(ctx->GetCertificate(csp::kAtSignature, der), csp::kScardRemovedCard)
      << "a context of the earlier plugging stays dead";
  EXPECT_EQ(Open("ZERE_ECC")->GetCertificate(csp::kAtSignature, der), csp::kOk);
}

}  // namespace
