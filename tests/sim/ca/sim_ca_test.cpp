// The simulated CA: roots made once and kept, certificates that check
// against them with the right usage and names, the enveloped key pair
// layout, and refusals.
#include "sim/ca/sim_ca.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "sim/crypto/gm_crypto.h"
#include "tests/support/test_env.h"

namespace {

using ca::Bytes;
namespace crypto = simcrypto;

// The CA keeps its root files in this folder, as the damaged-file test shows by overwriting
// root_sm2.key there.
std::string Folder() {
  return testenv::Root() + "/ca";
}

// EXPECT rather than ASSERT, so the caller must still check the pointer; every caller does so with
// ASSERT_TRUE.
std::unique_ptr<ca::SimCa> OpenCa() {
  std::string error;
  auto authority = ca::SimCa::Open(Folder(), error);
  EXPECT_TRUE(authority) << error;
  return authority;
}

struct IssueCase {
  const char* name;
  bool sm2;
  ca::CertUse use;
  int keyUsage;
  const char* keyAlg;
};

class SimCaIssue : public ::testing::TestWithParam<IssueCase> {};

TEST_P(SimCaIssue, CertificateChecksAgainstItsRoot) {
  const IssueCase& c = GetParam();
  auto authority = OpenCa();
  ASSERT_TRUE(authority);
  crypto::PKey key = c.sm2 ? crypto::Sm2Generate() : crypto::RsaGenerate(2048);
  ca::IssueRequest req;
  req.publicKey = key.get();
  req.subject = "C=CN,O=机构,CN=张三";
  req.use = c.use;
  req.days = 30;
  std::string error;
  Bytes der = authority->Issue(req, error);
  ASSERT_FALSE(der.empty()) << error;
  // The certificate must check against the root of its own algorithm and fail against the other
  // one.
  Bytes root = authority->RootCertificate(c.sm2 ? ca::KeyAlg::kSm2 : ca::KeyAlg::kRsa);
  EXPECT_TRUE(ca::VerifyIssuedBy(der, root));
  EXPECT_FALSE(ca::VerifyIssuedBy(
      der, authority->RootCertificate(c.sm2 ? ca::KeyAlg::kRsa : ca::KeyAlg::kSm2)));
  ca::CertSummary s;
  ASSERT_TRUE(ca::Summarize(der, s));
  // The subject is given as C,O,CN and comes back in reverse order.
  EXPECT_EQ(s.subject, "CN=张三,O=机构,C=CN");
  EXPECT_EQ(s.keyUsage, c.keyUsage);
  EXPECT_EQ(s.keyAlg, c.keyAlg);
  EXPECT_EQ(s.serial.size(), 32u);
  // A changed byte in the signed part breaks the signature.
  Bytes tampered = der;
  // Flipping the low bit of the middle byte changes the signed data, so the signature no longer
  // matches.
  tampered[tampered.size() / 2] ^= 0x01;
  EXPECT_FALSE(ca::VerifyIssuedBy(tampered, root));
}

// The fourth argument names each instance after its case, for example SimCaIssue/Kinds.Sm2Sign.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SimCaIssue,
    ::testing::Values(IssueCase{"Sm2Sign", true, ca::CertUse::kSign, 192, "SM2"},
                      IssueCase{"Sm2Enc", true, ca::CertUse::kEnc, 48, "SM2"},
                      IssueCase{"RsaSign", false, ca::CertUse::kSign, 192, "RSA-2048"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first CA is destroyed before the second one opens the same folder, so equal roots mean the
// root was read back from disk, not made again.
TEST(SimCa, RootsAreMadeOnceAndKept) {
  Bytes first, second;
  {
    auto a = OpenCa();
    ASSERT_TRUE(a);
    first = a->RootCertificate(ca::KeyAlg::kSm2);
  }
  auto b = OpenCa();
  ASSERT_TRUE(b);
  second = b->RootCertificate(ca::KeyAlg::kSm2);
  EXPECT_EQ(first, second);
}

TEST(SimCa, DamagedRootFilesAreRefused) {
  ASSERT_TRUE(OpenCa());
  testenv::WriteFile(Folder() + "/root_sm2.key", "not hex\n");
  std::string error;
  EXPECT_FALSE(ca::SimCa::Open(Folder(), error));
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;
}

TEST(SimCa, BadRequestsAreRefused) {
  auto authority = OpenCa();
  ASSERT_TRUE(authority);
  crypto::PKey key = crypto::Sm2Generate();
  struct Case {
    const char* what;
    EVP_PKEY* key;
    const char* subject;
    int days;
  } cases[] = {
      {"no key", nullptr, "CN=a", 30},       {"unknown attribute", key.get(), "XX=a", 30},
      {"empty value", key.get(), "CN=", 30}, {"empty subject", key.get(), "", 30},
      {"no validity", key.get(), "CN=a", 0},
  };
  // Every bad request must yield empty DER together with a non-empty error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ca::IssueRequest req;
    req.publicKey = c.key;
    req.subject = c.subject;
    req.days = c.days;
    std::string error;
    EXPECT_TRUE(authority->Issue(req, error).empty());
    EXPECT_FALSE(error.empty());
  }
}

// 388 bytes: version, algorithm, bits, the encrypted private key right-
// aligned in 64 bytes, the public key, and the cipher of the 16-byte key,
// which the signing key's owner decrypts.
TEST(SimCa, EnvelopedKeyPairHasTheKeyBlobLayout) {
  crypto::PKey sign = crypto::Sm2Generate(), enc = crypto::Sm2Generate();
  std::string error;
  Bytes env = ca::MakeEnvelopedKeyPair(sign.get(), enc.get(), error);
  ASSERT_EQ(env.size(), 388u) << error;
  // Reads a little-endian 32-bit value. The top byte is cast to uint32_t so that shifting it by 24
  // does not overflow int.
  auto u32 = [&](size_t at) {
    return env[at] | env[at + 1] << 8 | env[at + 2] << 16 |
           static_cast<uint32_t>(env[at + 3]) << 24;
  };
  EXPECT_EQ(u32(0), 1u);
  EXPECT_EQ(u32(8), 256u);
  EXPECT_EQ(u32(76), 256u);
  EXPECT_EQ(u32(368), 16u);
  // The private field runs from 12 to 76. The encrypted key fills only its last 32 bytes, so 12 to
  // 44 is zero.
  EXPECT_EQ(Bytes(env.begin() + 12, env.begin() + 44), Bytes(32, 0));
  Bytes x, y, d;
  ASSERT_TRUE(crypto::Sm2Public(enc.get(), x, y));
  EXPECT_EQ(Bytes(env.begin() + 112, env.begin() + 144), x);
  EXPECT_EQ(Bytes(env.begin() + 176, env.begin() + 208), y);
  crypto::Sm2Cipher wrapped;
  // The wrapped 16-byte key is cut out as: x at 240, y at 304, the hash from 336 to 368, the
  // length 16 at 368, and the 16 cipher bytes from 372 to the end at 388.
  wrapped.x.assign(env.begin() + 240, env.begin() + 272);
  wrapped.y.assign(env.begin() + 304, env.begin() + 336);
  wrapped.hash.assign(env.begin() + 336, env.begin() + 368);
  wrapped.cipher.assign(env.begin() + 372, env.end());
  Bytes sym, priv;
  ASSERT_TRUE(crypto::Sm2Decrypt(sign.get(), wrapped, sym));
  // The unwrapped key opens bytes 44 to 76 as SM4-ECB, and the result must equal the encryption
  // key's private scalar.
  ASSERT_TRUE(crypto::Sm4EcbDecrypt(sym, Bytes(env.begin() + 44, env.begin() + 76), priv));
  ASSERT_TRUE(crypto::Sm2Private(enc.get(), d));
  EXPECT_EQ(priv, d);
  // Only the signing key's owner can open it.
  crypto::PKey other = crypto::Sm2Generate();
  EXPECT_FALSE(crypto::Sm2Decrypt(other.get(), wrapped, sym));
  // A null signing key yields an empty result.
  EXPECT_TRUE(ca::MakeEnvelopedKeyPair(nullptr, enc.get(), error).empty());
}

}  // namespace

namespace {

TEST(SimCaRequests, PublicKeysAreTakenFromTheRequestForms) {
  crypto::PKey key = crypto::Sm2Generate();
  Bytes x, y;
  ASSERT_TRUE(crypto::Sm2Public(key.get(), x, y));
  // The record form is a 4-byte little-endian bit count of 256, then x and y each preceded by 32
  // zero bytes: 4+64+64 = 132 bytes. The bare form is x followed by y, 64 bytes.
  Bytes record = {0x00, 0x01, 0x00, 0x00};
  record.insert(record.end(), 32, 0);
  record.insert(record.end(), x.begin(), x.end());
  record.insert(record.end(), 32, 0);
  record.insert(record.end(), y.begin(), y.end());
  Bytes xy = x;
  xy.insert(xy.end(), y.begin(), y.end());
  for (const Bytes& form : {record, xy}) {
    ca::crypto_pkey_ptr pub = ca::Sm2PublicKeyFromRequest(form);
    ASSERT_TRUE(pub);
    EXPECT_EQ(EVP_PKEY_eq(pub.get(), key.get()), 1);
  }
  Bytes badBits = record;
  // Changes the bit count to 512, which is refused.
  badBits[1] = 0x02;
  Bytes offCurve = xy;
  // Flips the last bit of y, so the point is no longer on the curve.
  offCurve[63] ^= 1;
  EXPECT_FALSE(ca::Sm2PublicKeyFromRequest(badBits));
  EXPECT_FALSE(ca::Sm2PublicKeyFromRequest(offCurve));
  EXPECT_FALSE(ca::Sm2PublicKeyFromRequest(Bytes(100, 1)));

  // A PKCS#10 request made with the key checks; a changed one does not.
  crypto::PKey rsa = crypto::RsaGenerate(1024);
  X509_REQ* req = X509_REQ_new();
  X509_REQ_set_pubkey(req, rsa.get());
  X509_NAME_add_entry_by_txt(X509_REQ_get_subject_name(req), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("TestUser"), -1, -1, 0);
  ASSERT_GT(X509_REQ_sign(req, rsa.get(), EVP_sha256()), 0);
  unsigned char* der = nullptr;
  int n = i2d_X509_REQ(req, &der);
  X509_REQ_free(req);
  Bytes csr(der, der + n);
  OPENSSL_free(der);
  ca::crypto_pkey_ptr pub = ca::PublicKeyFromPkcs10(csr);
  ASSERT_TRUE(pub);
  EXPECT_EQ(EVP_PKEY_eq(pub.get(), rsa.get()), 1);
  // Changes one byte near the end of the DER, inside the signature, so the request no longer
  // verifies.
  csr[csr.size() - 5] ^= 1;
  EXPECT_FALSE(ca::PublicKeyFromPkcs10(csr));
}

TEST(SimCaRequests, PlainKeyPairBlobHoldsPublicThenPrivate) {
  crypto::PKey enc = crypto::Sm2Generate();
  std::string error;
  Bytes blob = ca::MakePlainKeyPair(enc.get(), error);
  ASSERT_EQ(blob.size(), 200u) << error;
  Bytes x, y, d;
  crypto::Sm2Public(enc.get(), x, y);
  crypto::Sm2Private(enc.get(), d);
  // The 200-byte blob holds x at 36 and y at 100, each 32 bytes. Bytes 132 and 133 hold 0x00 0x01,
  // then zeros from 136 to 168, then the private scalar d from 168 to 200.
  EXPECT_EQ(Bytes(blob.begin() + 36, blob.begin() + 68), x);
  EXPECT_EQ(Bytes(blob.begin() + 100, blob.begin() + 132), y);
  EXPECT_EQ(blob[132], 0x00);
  EXPECT_EQ(blob[133], 0x01);
  EXPECT_EQ(Bytes(blob.begin() + 136, blob.begin() + 168), Bytes(32, 0));
  EXPECT_EQ(Bytes(blob.begin() + 168, blob.end()), d);
}

}  // namespace

namespace {

// The plain key pair's transport key is what sim/ca/README.md says it is:
// client and key management centre form the same one.
TEST(SimCaPlainKeyPair, TransportKeyIsTheDocumentedOne) {
  static const char kSeed[] = "Orva plain key pair transport key";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // sizeof minus one leaves out the NUL. The transport key is the first 16 bytes of the SM3 digest
  // of the seed text.
  ASSERT_EQ(EVP_Digest(kSeed, sizeof kSeed - 1, digest, &length, EVP_sm3(), nullptr), 1);
  EXPECT_EQ(ca::PlainKeyTransportKey(), Bytes(digest, digest + 16));
}

}  // namespace
