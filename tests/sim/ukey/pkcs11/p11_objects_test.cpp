// What the PKCS#11 face shows of a key's containers and what it does with
// them: objects and their attributes, the identifier conventions, searches,
// certificates written, made and removed, key pairs made, signatures and
// decryption.
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstring>

#include "sim/ca/sim_ca.h"
#include "sim/ukey/pkcs11/vendor_mechanisms.h"
#include "sim/ukey/store/key_store.h"
#include "tests/sim/ukey/skf_api.h"
#include "tests/support/p11_module.h"

namespace {

using p11test::Attr;
using p11test::Bytes;
using p11test::TextId;
using namespace ukeytest;

constexpr char kPin[] = "774209";

// EXPECT_EQ is used because gtest's ASSERT macros can only be used in functions returning void.
std::shared_ptr<const ukey::store::Key> Record(const std::string& serial) {
  std::shared_ptr<const ukey::store::Key> key;
  EXPECT_EQ(ukey::store::KeyStore().Snapshot(serial, key), 0u);
  return key;
}

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
// d2i_X509 advances its own copy p, not der. Bytes that do not parse give an empty pointer, which
// callers test with ASSERT_TRUE.
std::unique_ptr<X509, X509Free> Parse(const Bytes& der) {
  const unsigned char* p = der.data();
  return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// The authority is opened on each call. If it cannot be opened, the result is empty, so callers
// check for an empty certificate.
Bytes IssueFor(EVP_PKEY* key, ca::CertUse use, const std::string& cn) {
  std::string error;
  auto authority = ca::SimCa::Open(ca::SimCa::DefaultFolder(), error);
  ca::IssueRequest req;
  req.publicKey = key;
  req.subject = "C=CN,CN=" + cn;
  req.use = use;
  return authority ? authority->Issue(req, error) : Bytes();
}

class P11Objects : public ::testing::Test {
 protected:
  // Tests call Prepare rather than SetUp because each one picks key type, module and algorithm. A
  // failed ASSERT in it returns only from Prepare.
  void Prepare(int type, const std::string& module, const std::string& alg = "rsa") {
    InstallLibs();
    serial_ = MakeKey(type, "--alg " + alg);
    ASSERT_TRUE(m_.Load(module) && m_.Init());
    s_ = m_.Open();
    ASSERT_NE(s_, 0u);
  }
  // Exactly one match is expected. With none, 0 is returned, a handle that later calls then
  // refuse.
  CK_OBJECT_HANDLE One(CK_OBJECT_CLASS cls, const Bytes& id) {
    auto found = m_.FindClass(s_, cls, id);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? 0 : found[0];
  }
  p11test::Module m_;
  CK_SESSION_HANDLE s_ = 0;
  std::string serial_;
};

TEST_F(P11Objects, HaiTaiKeyShowsEachPairWithItsNumberedIdentifier) {
  Prepare(2603, "HtPkcs1120050.dll");
  // Before the login the search shows the two certificates and two public keys.
  EXPECT_EQ(m_.Find(s_, {}).size(), 4u) << "private keys stay hidden before the login";
  ASSERT_EQ(m_.Login(s_, kPin), CKR_OK);
  auto all = m_.Find(s_, {});
  ASSERT_EQ(all.size(), 6u);
  struct Expected {
    CK_OBJECT_CLASS cls;
    const char* id;
    const char* label;
  } order[] = {{CKO_CERTIFICATE, "ZERE_ECC#2", "ZERE_ECC sign"},
               {CKO_PUBLIC_KEY, "ZERE_ECC#2", "ZERE_ECC sign"},
               {CKO_PRIVATE_KEY, "ZERE_ECC#2", "ZERE_ECC sign"},
               {CKO_CERTIFICATE, "ZERE_ECC#1", "ZERE_ECC enc"},
               {CKO_PUBLIC_KEY, "ZERE_ECC#1", "ZERE_ECC enc"},
               {CKO_PRIVATE_KEY, "ZERE_ECC#1", "ZERE_ECC enc"}};
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m_.UlongAttribute(s_, all[i], CKA_CLASS), order[i].cls);
    EXPECT_EQ(m_.Attribute(s_, all[i], CKA_ID), TextId(order[i].id));
    Bytes label = m_.Attribute(s_, all[i], CKA_LABEL);
    EXPECT_EQ(std::string(label.begin(), label.end()), order[i].label);
  }
  // The certificate's attributes are those of its value.
  auto key = Record(serial_);
  const Bytes& der = key->apps[0].containers[0].signCert;
  auto x = Parse(der);
  ASSERT_TRUE(x);
  EXPECT_EQ(m_.Attribute(s_, all[0], CKA_VALUE), der);
  EXPECT_EQ(m_.UlongAttribute(s_, all[0], CKA_CERTIFICATE_TYPE), CKC_X_509);
  // The i2d functions write nothing when given a null pointer and only return the length. The
  // second call writes into the sized buffer.
  auto i2d = [](auto* obj, auto fn) {
    int n = fn(obj, nullptr);
    Bytes out(n);
    unsigned char* p = out.data();
    fn(obj, &p);
    return out;
  };
  EXPECT_EQ(m_.Attribute(s_, all[0], CKA_SUBJECT), i2d(X509_get_subject_name(x.get()), i2d_X509_NAME));
  EXPECT_EQ(m_.Attribute(s_, all[0], CKA_ISSUER), i2d(X509_get_issuer_name(x.get()), i2d_X509_NAME));
  EXPECT_EQ(m_.Attribute(s_, all[0], CKA_SERIAL_NUMBER),
            i2d(X509_get0_serialNumber(x.get()), i2d_ASN1_INTEGER));
  // The public key is the certificate's key.
  simcrypto::RsaParts parts;
  ASSERT_TRUE(simcrypto::RsaExport(X509_get0_pubkey(x.get()), parts, false));
  EXPECT_EQ(m_.Attribute(s_, all[1], CKA_MODULUS), parts.n);
  EXPECT_EQ(m_.Attribute(s_, all[1], CKA_PUBLIC_EXPONENT), parts.e);
  // The key made for these tests is RSA 2048, so its modulus is 256 bytes, the signature length
  // checked elsewhere.
  EXPECT_EQ(m_.UlongAttribute(s_, all[1], CKA_MODULUS_BITS), 2048u);
}

TEST_F(P11Objects, OtherVendorsIdentifyAPairByTheHashOfItsModulus) {
  Prepare(2604, "hdpkcs11_jit.dll");
  ASSERT_EQ(m_.Login(s_, kPin), CKR_OK);
  auto key = Record(serial_);
  for (bool sign : {true, false}) {
    const auto& pair = sign ? key->apps[0].containers[0].sign : key->apps[0].containers[0].enc;
    Bytes id(SHA_DIGEST_LENGTH);
    // The module under test identifies a pair by the SHA-1 of the public key bytes stored for it.
    // Each of the three classes must be found once with that ID.
    SHA1(pair.pub.data(), pair.pub.size(), id.data());
    for (CK_OBJECT_CLASS cls : {CKO_CERTIFICATE, CKO_PUBLIC_KEY, CKO_PRIVATE_KEY})
      EXPECT_EQ(m_.FindClass(s_, cls, id).size(), 1u) << "class " << cls << " sign " << sign;
  }
}

TEST(P11Vendors, EachCopyServesTheKeysOfItsVendor) {
  InstallLibs();
  MakeKey(2603, "--alg rsa");
  MakeKey(2604, "--alg rsa");
  MakeKey(2433, "--alg rsa");
  MakeKey(2804);
  struct Row {
    const char* module;
    size_t slots;
  } rows[] = {{"HtPkcs1120050.dll", 1}, {"hdpkcs11_jit.dll", 1}, {"ShuttleCsp11_3003.dll", 1},
              {"teluftp11d.dll", 0},    {"gm3000_pkcs11.dll", 0}, {"libsoftp11.dll", 4}};
  for (const Row& r : rows) {
    p11test::Module m;
    ASSERT_TRUE(m.Load(r.module) && m.Init()) << r.module;
    EXPECT_EQ(m.Slots().size(), r.slots) << r.module;
  }
}

TEST_F(P11Objects, Sm2KeysAreEcKeysOnTheSm2CurveThatSignAndDecrypt) {
  Prepare(2603, "HtPkcs1120050.dll", "sm2");
  ASSERT_EQ(m_.Login(s_, kPin), CKR_OK);
  CK_OBJECT_HANDLE signKey = One(CKO_PRIVATE_KEY, TextId("ZERE_ECC#2"));
  EXPECT_EQ(m_.UlongAttribute(s_, signKey, CKA_KEY_TYPE), CKK_EC);
  // The stored curve identifier is the one in kSm2CurveOid, under the generic EC key type.
  EXPECT_EQ(m_.Attribute(s_, signKey, CKA_EC_PARAMS),
            Bytes(std::begin(kSm2CurveOid), std::end(kSm2CurveOid)));
  Bytes message = {'a', 'b', 'c'};
  CK_RV rv = CKR_OK;
  Bytes sig = m_.Sign(s_, signKey, CKM_SOFTUKEY_SM3_SM2, message, &rv);
  ASSERT_EQ(rv, CKR_OK);
  // The 64 bytes are r followed by s, 32 bytes each, split below for the verify.
  ASSERT_EQ(sig.size(), 64u);
  // OpenSSL checks it against the certificate with the default identifier.
  auto key = Record(serial_);
  auto cert = Parse(key->apps[0].containers[0].signCert);
  simcrypto::Bytes x, y;
  ASSERT_TRUE(simcrypto::Sm2Public(X509_get0_pubkey(cert.get()), x, y));
  simcrypto::PKey pub = simcrypto::Sm2FromPublic(x, y);
  Bytes z = simcrypto::Sm2Z(x, y, reinterpret_cast<const uint8_t*>("1234567812345678"), 16);
  z.insert(z.end(), message.begin(), message.end());
  // SM2 signs e = SM3(Z || M), where Z comes from the public key and the user identifier. The
  // digest is rebuilt the same way here.
  Bytes e = simcrypto::Sm3(z.data(), z.size());
  EXPECT_TRUE(simcrypto::Sm2VerifyDigest(pub.get(), e.data(), e.size(),
                                         Bytes(sig.begin(), sig.begin() + 32),
                                         Bytes(sig.begin() + 32, sig.end())));
  // Decryption with the encryption key of a ciphertext made for its certificate.
  auto encCert = Parse(key->apps[0].containers[0].encCert);
  ASSERT_TRUE(simcrypto::Sm2Public(X509_get0_pubkey(encCert.get()), x, y));
  simcrypto::Sm2Cipher c;
  Bytes plain = {'s', 'e', 'c', 'r', 'e', 't'};
  ASSERT_TRUE(simcrypto::Sm2Encrypt(simcrypto::Sm2FromPublic(x, y).get(), plain.data(),
                                    plain.size(), c));
  // The decryption mechanism takes 0x04 and then x, y, hash and cipher concatenated in that order.
  Bytes cipher = {0x04};
  for (const Bytes* part : {&c.x, &c.y, &c.hash, &c.cipher})
    cipher.insert(cipher.end(), part->begin(), part->end());
  CK_MECHANISM mech{CKM_SOFTUKEY_SM2_CIPHER, nullptr, 0};
  ASSERT_EQ(m_->C_DecryptInit(s_, &mech, One(CKO_PRIVATE_KEY, TextId("ZERE_ECC#1"))), CKR_OK);
  Bytes out(64);
  CK_ULONG n = out.size();
  ASSERT_EQ(m_->C_Decrypt(s_, cipher.data(), cipher.size(), out.data(), &n), CKR_OK);
  out.resize(n);
  EXPECT_EQ(out, plain);
}

TEST_F(P11Objects, AttributesAreReadByTheLengthRules) {
  Prepare(2603, "HtPkcs1120050.dll");
  ASSERT_EQ(m_.Login(s_, kPin), CKR_OK);
  CK_OBJECT_HANDLE cert = One(CKO_CERTIFICATE, TextId("ZERE_ECC#2"));
  CK_OBJECT_HANDLE priv = One(CKO_PRIVATE_KEY, TextId("ZERE_ECC#2"));
  Bytes value = m_.Attribute(s_, cert, CKA_VALUE);
  // A certificate over 500 bytes makes the 10-byte buffer below surely too short.
  ASSERT_GT(value.size(), 500u);

  // Null values ask for the lengths.
  CK_ATTRIBUTE ask[] = {{CKA_VALUE, nullptr, 0}, {CKA_LABEL, nullptr, 0}};
  ASSERT_EQ(m_->C_GetAttributeValue(s_, cert, ask, 2), CKR_OK);
  EXPECT_EQ(ask[0].ulValueLen, value.size());
  EXPECT_EQ(ask[1].ulValueLen, std::strlen("ZERE_ECC sign"));

  // A short buffer fails that one attribute; the others are still filled.
  Bytes small(10), label(64);
  CK_OBJECT_CLASS cls = 0;
  CK_ATTRIBUTE read[] = {{CKA_VALUE, small.data(), small.size()},
                         {CKA_LABEL, label.data(), label.size()},
                         Attr(CKA_CLASS, cls)};
  EXPECT_EQ(m_->C_GetAttributeValue(s_, cert, read, 3), CKR_BUFFER_TOO_SMALL);
  // The short attribute reports CK_UNAVAILABLE_INFORMATION, yet the label and class in the same
  // call are still filled.
  EXPECT_EQ(read[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(read[1].ulValueLen, std::strlen("ZERE_ECC sign"));
  EXPECT_EQ(cls, CKO_CERTIFICATE);

  struct Row {
    CK_OBJECT_HANDLE object;
    CK_ATTRIBUTE_TYPE type;
    CK_RV expected;
  } rows[] = {{priv, CKA_PRIVATE_EXPONENT, CKR_ATTRIBUTE_SENSITIVE},
              {priv, CKA_PRIME_1, CKR_ATTRIBUTE_SENSITIVE},
              {priv, CKA_MODULUS, CKR_OK},
              {cert, CKA_MODULUS, CKR_ATTRIBUTE_TYPE_INVALID},
              {cert, 0x7fff1234UL, CKR_ATTRIBUTE_TYPE_INVALID}};
  for (const Row& r : rows) {
    CK_ATTRIBUTE a{r.type, nullptr, 0};
    EXPECT_EQ(m_->C_GetAttributeValue(s_, r.object, &a, 1), r.expected) << std::hex << r.type;
    if (r.expected != CKR_OK) {
      // Every refused attribute must report CK_UNAVAILABLE_INFORMATION as its length.
      EXPECT_EQ(a.ulValueLen, CK_UNAVAILABLE_INFORMATION);
    }
  }
}

TEST_F(P11Objects, SearchesMatchEveryAttributeOfTheTemplate) {
  Prepare(2603, "HtPkcs1120050.dll");
  ASSERT_EQ(m_.Login(s_, kPin), CKR_OK);
  CK_OBJECT_CLASS cert = CKO_CERTIFICATE, priv = CKO_PRIVATE_KEY;
  CK_KEY_TYPE rsa = CKK_RSA, ec = CKK_EC;
  CK_BBOOL yes = CK_TRUE;
  Bytes id2 = TextId("ZERE_ECC#2"), idBare = {'Z', 'E', 'R', 'E'};
  std::string label = "ZERE_ECC enc";
  Bytes secret = {1};
  struct Row {
    const char* what;
    std::vector<CK_ATTRIBUTE> t;
    size_t count;
  } rows[] = {
      {"everything", {}, 6},
      {"certificates", {Attr(CKA_CLASS, cert)}, 2},
      {"the signing certificate", {Attr(CKA_CLASS, cert), Attr(CKA_ID, id2)}, 1},
      {"token objects", {Attr(CKA_TOKEN, yes)}, 6},
      {"private objects", {Attr(CKA_PRIVATE, yes)}, 2},
      {"RSA keys", {Attr(CKA_KEY_TYPE, rsa)}, 4},
      {"EC keys", {Attr(CKA_KEY_TYPE, ec)}, 0},
      {"signing keys", {Attr(CKA_CLASS, priv), Attr(CKA_SIGN, yes)}, 1},
      {"one label", {{CKA_LABEL, label.data(), label.size()}}, 3},
      {"part of an identifier", {Attr(CKA_ID, idBare)}, 0},
      {"a sensitive value", {Attr(CKA_PRIVATE_EXPONENT, secret)}, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(m_.Find(s_, r.t).size(), r.count) << r.what;
}

TEST_F(P11Objects, CertificateValueIsReplacedInAReadWriteSessionWithoutLogin) {
  Prepare(2603, "HtPkcs1120050.dll");
  auto key = Record(serial_);
  const auto& c = key->apps[0].containers[0];
  // The PKey parsed from the private key also carries its public key, which the new certificate is
  // issued for.
  simcrypto::PKey pub = simcrypto::PrivateKeyFromDer(c.sign.priv);
  Bytes renewed = IssueFor(pub.get(), ca::CertUse::kSign, "renewed");
  ASSERT_FALSE(renewed.empty());
  CK_OBJECT_HANDLE cert = One(CKO_CERTIFICATE, TextId("ZERE_ECC#2"));

  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
  std::string ownLabel = "ZERE_ECC sign", otherLabel = "another";
  Bytes garbage = {0x30, 0x03, 1, 2, 3};
  // Class, token, private and label equal the object's current values and are accepted as no
  // change. A different label is refused as read-only.
  std::vector<CK_ATTRIBUTE> replace = {Attr(CKA_CLASS, cls), Attr(CKA_TOKEN, yes),
                                       Attr(CKA_PRIVATE, no),
                                       {CKA_LABEL, ownLabel.data(), ownLabel.size()},
                                       Attr(CKA_VALUE, renewed)};
  // A read-only session refuses any write, even one the read-write session accepts.
  CK_SESSION_HANDLE ro = m_.Open(false);
  EXPECT_EQ(m_->C_SetAttributeValue(ro, cert, replace.data(), replace.size()),
            CKR_SESSION_READ_ONLY);
  std::vector<CK_ATTRIBUTE> relabel = {{CKA_LABEL, otherLabel.data(), otherLabel.size()}};
  EXPECT_EQ(m_->C_SetAttributeValue(s_, cert, relabel.data(), 1), CKR_ATTRIBUTE_READ_ONLY);
  std::vector<CK_ATTRIBUTE> broken = {Attr(CKA_VALUE, garbage)};
  // A value that does not parse as a certificate is refused. After the three refusals the stored
  // certificate is unchanged.
  EXPECT_EQ(m_->C_SetAttributeValue(s_, cert, broken.data(), 1), CKR_ATTRIBUTE_VALUE_INVALID);
  EXPECT_EQ(Record(serial_)->apps[0].containers[0].signCert, c.signCert);

  ASSERT_EQ(m_->C_SetAttributeValue(s_, cert, replace.data(), replace.size()), CKR_OK);
  EXPECT_EQ(m_.Attribute(s_, cert, CKA_VALUE), renewed);
  auto after = Record(serial_);
  EXPECT_EQ(after->apps[0].containers[0].signCert, renewed);
  // Only the signing certificate changed. The encryption certificate and the key pair stay as
  // before.
  EXPECT_EQ(after->apps[0].containers[0].encCert, c.encCert);
  EXPECT_EQ(after->apps[0].containers[0].sign.priv, c.sign.priv) << "the key pair stays";
  // The SKF face reads the same certificate.
  SkfApi api;
  OpenedKey opened;
  ASSERT_TRUE(api.Load("SKFAPI20050.dll"));
  ASSERT_EQ(OpenFirst(api, opened), SAR_OK);
  Bytes exported(8192);
  ULONG n = exported.size();
  // TRUE asks for the signing certificate of the container. 8192 bytes is room enough for it.
  ASSERT_EQ(api.SKF_ExportCertificate(opened.con, TRUE, exported.data(), &n), SAR_OK);
  exported.resize(n);
  EXPECT_EQ(exported, renewed);
  Close(api, opened);
  // Keys are never changed.
  ASSERT_EQ(m_.Login(s_, kPin), CKR_OK);
  CK_OBJECT_HANDLE priv = One(CKO_PRIVATE_KEY, TextId("ZERE_ECC#2"));
  // Even logged in, a private key refuses a new label.
  EXPECT_EQ(m_->C_SetAttributeValue(s_, priv, relabel.data(), 1), CKR_ATTRIBUTE_READ_ONLY);
}

TEST_F(P11Objects, CertificatesAreRemovedAndMade) {
  Prepare(2603, "HtPkcs1120050.dll");
  Bytes encCert = Record(serial_)->apps[0].containers[0].encCert;
  CK_OBJECT_HANDLE enc = One(CKO_CERTIFICATE, TextId("ZERE_ECC#1"));
  ASSERT_EQ(m_->C_DestroyObject(s_, enc), CKR_OK);
  EXPECT_TRUE(m_.FindClass(s_, CKO_CERTIFICATE, TextId("ZERE_ECC#1")).empty());
  // Destroying the object empties the stored encryption certificate. The handle is then invalid.
  EXPECT_TRUE(Record(serial_)->apps[0].containers[0].encCert.empty());
  EXPECT_EQ(m_->C_DestroyObject(s_, enc), CKR_OBJECT_HANDLE_INVALID);

  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_BBOOL no = CK_FALSE;
  Bytes id1 = TextId("ZERE_ECC#1");
  std::vector<CK_ATTRIBUTE> back = {Attr(CKA_CLASS, cls), Attr(CKA_ID, id1), Attr(CKA_VALUE, encCert)};
  CK_OBJECT_HANDLE made = 0;
  ASSERT_EQ(m_->C_CreateObject(s_, back.data(), back.size(), &made), CKR_OK);
  // Writing the certificate back with the pair's ID gives the same handle as before.
  EXPECT_EQ(made, enc) << "the same object of the same pair";
  EXPECT_EQ(Record(serial_)->apps[0].containers[0].encCert, encCert);
  // A second create for a pair that already has its certificate is inconsistent.
  EXPECT_EQ(m_->C_CreateObject(s_, back.data(), back.size(), &made), CKR_TEMPLATE_INCONSISTENT);

  // The new certificate's key matches no pair of the key.
  simcrypto::PKey other = simcrypto::RsaGenerate(1024);
  Bytes foreign = IssueFor(other.get(), ca::CertUse::kSign, "foreign");
  std::string label = "FOREIGN";
  std::vector<CK_ATTRIBUTE> fresh = {Attr(CKA_CLASS, cls), {CKA_LABEL, label.data(), label.size()},
                                     Attr(CKA_VALUE, foreign)};
  EXPECT_EQ(m_->C_CreateObject(s_, fresh.data(), fresh.size(), &made), CKR_USER_NOT_LOGGED_IN)
      << "a certificate of no pair needs a container of its own";
  std::vector<CK_ATTRIBUTE> session = fresh;
  session.push_back(Attr(CKA_TOKEN, no));
  // CKA_TOKEN false is refused before the login check is reached. The certificate can only live on
  // the token.
  EXPECT_EQ(m_->C_CreateObject(s_, session.data(), session.size(), &made),
            CKR_TEMPLATE_INCONSISTENT);
  ASSERT_EQ(m_.Login(s_, kPin), CKR_OK);
  ASSERT_EQ(m_->C_CreateObject(s_, fresh.data(), fresh.size(), &made), CKR_OK);
  auto key = Record(serial_);
  ASSERT_EQ(key->apps[0].containers.size(), 2u);
  // The new container is named after the label, and the certificate goes in as its signing
  // certificate.
  EXPECT_EQ(key->apps[0].containers[1].name, "FOREIGN");
  EXPECT_EQ(key->apps[0].containers[1].signCert, foreign);
  EXPECT_EQ(m_->C_DestroyObject(s_, One(CKO_PRIVATE_KEY, TextId("ZERE_ECC#2"))),
            CKR_ACTION_PROHIBITED);
}

TEST_F(P11Objects, KeyPairsAreMadeIntoTheContainerTheyName) {
  Prepare(2603, "HtPkcs1120050.dll");
  CK_MECHANISM gen{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_ULONG bits = 1024, tooMany = 3072;
  Bytes id = TextId("NEWC#2"), e3 = {3};
  // Attr keeps the address of b, so b is taken by reference. The public template is the bit length
  // plus extraPublic, and the private template is only the ID. The handles made are dropped and
  // found again by ID.
  auto make = [&](CK_ULONG& b, std::vector<CK_ATTRIBUTE> extraPublic) {
    std::vector<CK_ATTRIBUTE> pub = {Attr(CKA_MODULUS_BITS, b)};
    pub.insert(pub.end(), extraPublic.begin(), extraPublic.end());
    std::vector<CK_ATTRIBUTE> priv = {Attr(CKA_ID, id)};
    CK_OBJECT_HANDLE hp = 0, hk = 0;
    return m_->C_GenerateKeyPair(s_, &gen, pub.data(), pub.size(), priv.data(), priv.size(), &hp,
                                 &hk);
  };
  // The refusals come in this order: no login, then 3072 bits is out of range, then public
  // exponent 3 is refused.
  EXPECT_EQ(make(bits, {}), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(m_.Login(s_, kPin), CKR_OK);
  EXPECT_EQ(make(tooMany, {}), CKR_KEY_SIZE_RANGE);
  EXPECT_EQ(make(bits, {Attr(CKA_PUBLIC_EXPONENT, e3)}), CKR_ATTRIBUTE_VALUE_INVALID);
  ASSERT_EQ(make(bits, {}), CKR_OK);
  // The second make with the same ID finds the pair already made.
  EXPECT_EQ(make(bits, {}), CKR_TEMPLATE_INCONSISTENT) << "the pair is there already";
  CK_OBJECT_HANDLE priv = One(CKO_PRIVATE_KEY, id);
  CK_OBJECT_HANDLE pub = One(CKO_PUBLIC_KEY, id);
  EXPECT_EQ(m_.UlongAttribute(s_, pub, CKA_MODULUS_BITS), 1024u);
  Bytes data = {'x', 'y', 'z'};
  Bytes sig = m_.Sign(s_, priv, CKM_SHA1_RSA_PKCS, data);
  // 128 bytes is a 1024-bit modulus.
  ASSERT_EQ(sig.size(), 128u);
  CK_MECHANISM mech{CKM_SHA1_RSA_PKCS, nullptr, 0};
  ASSERT_EQ(m_->C_VerifyInit(s_, &mech, pub), CKR_OK);
  EXPECT_EQ(m_->C_Verify(s_, data.data(), data.size(), sig.data(), sig.size()), CKR_OK);
  // Flipping one bit must make the check fail. C_Verify ends the operation, so C_VerifyInit is
  // called again.
  sig[5] ^= 1;
  ASSERT_EQ(m_->C_VerifyInit(s_, &mech, pub), CKR_OK);
  EXPECT_EQ(m_->C_Verify(s_, data.data(), data.size(), sig.data(), sig.size()),
            CKR_SIGNATURE_INVALID);
  auto key = Record(serial_);
  ASSERT_EQ(key->apps[0].containers.size(), 2u);
  EXPECT_EQ(key->apps[0].containers[1].name, "NEWC");
  // The part of the ID before "#2" names the new container, and #2 puts the pair in its signing
  // place.
  EXPECT_EQ(key->apps[0].containers[1].sign.bits, 1024u);
}

TEST_F(P11Objects, EncryptionPairEncryptsAndDecryptsTheSigningPairDoesNot) {
  Prepare(2603, "HtPkcs1120050.dll");
  ASSERT_EQ(m_.Login(s_, kPin), CKR_OK);
  CK_MECHANISM mech{CKM_RSA_PKCS, nullptr, 0};
  Bytes plain = {'k', 'e', 'y'};
  ASSERT_EQ(m_->C_EncryptInit(s_, &mech, One(CKO_PUBLIC_KEY, TextId("ZERE_ECC#1"))), CKR_OK);
  CK_ULONG n = 0;
  // A null output only asks the length, and the encryption stays active for the second call.
  ASSERT_EQ(m_->C_Encrypt(s_, plain.data(), plain.size(), nullptr, &n), CKR_OK);
  Bytes cipher(n);
  ASSERT_EQ(m_->C_Encrypt(s_, plain.data(), plain.size(), cipher.data(), &n), CKR_OK);
  ASSERT_EQ(n, 256u);
  ASSERT_EQ(m_->C_DecryptInit(s_, &mech, One(CKO_PRIVATE_KEY, TextId("ZERE_ECC#1"))), CKR_OK);
  Bytes out(2);
  n = out.size();
  // Two bytes are too few for the three-byte plaintext. n reports 3 and the decryption stays
  // active for the retry.
  EXPECT_EQ(m_->C_Decrypt(s_, cipher.data(), cipher.size(), out.data(), &n), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(n, plain.size());
  out.resize(n);
  ASSERT_EQ(m_->C_Decrypt(s_, cipher.data(), cipher.size(), out.data(), &n), CKR_OK);
  EXPECT_EQ(out, plain);
  // The signing private key may not decrypt, and the encryption private key may not sign.
  EXPECT_EQ(m_->C_DecryptInit(s_, &mech, One(CKO_PRIVATE_KEY, TextId("ZERE_ECC#2"))),
            CKR_KEY_FUNCTION_NOT_PERMITTED);
  EXPECT_EQ(m_->C_SignInit(s_, &mech, One(CKO_PRIVATE_KEY, TextId("ZERE_ECC#1"))),
            CKR_KEY_FUNCTION_NOT_PERMITTED);
}

}  // namespace
