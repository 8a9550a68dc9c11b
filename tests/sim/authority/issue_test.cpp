// What the simulator's CA issues, checked with OpenSSL's command line and
// library only: the certificates against the CA's chain, the holder's key in
// them, and the protected encryption key pairs opened with the key the
// request was made with.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <sstream>

#include "tests/sim/authority/service_calls.h"
#include "tests/sim/authority/sim_process.h"
#include "tests/support/test_env.h"

namespace {

using simtest::Openssl;
using simtest::TempFile;

std::string Path(const std::string& name) {
  // Only builds the name; openssl creates the file through -out.
  return testenv::TempDir() + "/" + name;
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::stringstream in(text);
  // Empty parts between adjacent separators are kept and a trailing separator adds none: "a||b"
  // gives {"a","","b"}, "a|" gives {"a"}.
  for (std::string part; std::getline(in, part, sep);) out.push_back(part);
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // Two lowercase digits per byte, high nibble first: 0xAB gives "ab"; this is the form openssl
  // enc takes for -K and -iv.
  for (unsigned char c : bytes) out += {kHex[c >> 4], kHex[c & 15]};
  return out;
}

// "openssl ..." that must succeed; its output.
std::string Must(const std::string& args) {
  int status = 0;
  // stderr is merged so that a failure's message appears in the expectation; on failure the output
  // is still returned and the test goes on.
  std::string out = Openssl(args + " 2>&1", &status);
  EXPECT_EQ(status, 0) << "openssl " << args << "\n" << out;
  return out;
}

// The uncompressed public point of an SM2 certificate, and d * G for a
// scalar: both computed by OpenSSL.
std::string CertificatePoint(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  // d2i_X509 moves p forward; if parsing fails x and key are null, n stays 0 and an empty string
  // comes back, which the size check of 65 catches.
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  EVP_PKEY* key = x ? X509_get0_pubkey(x) : nullptr;
  // 65 bytes hold the 0x04 prefix and the 32-byte x and y.
  unsigned char point[65];
  size_t n = 0;
  if (key) EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &n);
  // The key from X509_get0_pubkey belongs to x, so the point has to be copied out before x is
  // freed.
  X509_free(x);
  return std::string(reinterpret_cast<char*>(point), n);
}

std::string PointOfScalar(const std::string& d) {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_sm2);
  EC_POINT* point = EC_POINT_new(group);
  // d is read as a big-endian unsigned number.
  BIGNUM* k = BN_bin2bn(reinterpret_cast<const unsigned char*>(d.data()),
                        static_cast<int>(d.size()), nullptr);
  unsigned char out[65];
  size_t n = 0;
  // With only the generator scalar given, EC_POINT_mul computes k·G; if it fails, n stays 0 and
  // the result is empty.
  if (EC_POINT_mul(group, point, k, nullptr, nullptr, nullptr) == 1)
    n = EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, out, sizeof out, nullptr);
  BN_free(k);
  EC_POINT_free(point);
  EC_GROUP_free(group);
  return std::string(reinterpret_cast<char*>(out), n);
}

// The DER SM2 ciphertext OpenSSL decrypts, from the parts the key blob
// holds: x, y (each the last 32 bytes of a 64-byte field), hash, cipher.
std::string Sm2CipherDer(const std::string& x, const std::string& y, const std::string& hash,
                         const std::string& cipher) {
  // The length is a single short-form byte, which is enough only for values under 128 bytes; here
  // the largest is 33.
  auto tlv = [](char tag, std::string v) {
    if (tag == 0x02) {
      while (v.size() > 1 && v[0] == 0 && !(v[1] & 0x80)) v.erase(0, 1);
      // A first byte with the top bit set gets a zero prefix so that DER reads the value as
      // positive: 85 ... becomes 00 85 ..., 33 bytes.
      if (v[0] & 0x80) v.insert(v.begin(), '\0');
    }
    return std::string(1, tag) + static_cast<char>(v.size()) + v;
  };
  // At most 35 + 35 + 34 + 18 = 122 bytes, so the SEQUENCE's one-byte length also holds.
  std::string body = tlv(0x02, x) + tlv(0x02, y) + tlv(0x04, hash) + tlv(0x04, cipher);
  return std::string(1, 0x30) + static_cast<char>(body.size()) + body;
}

class Issuing : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Running());
    ASSERT_TRUE(sim.SetApp("k1", "s1"));
    // All four certificates come in one PEM; the whole text is the chain for the RSA checks, and
    // each piece is cut out below.
    std::string pem = simtest::Call(sim.Port(), "GET", "/__admin/ca").body;
    chain = TempFile("chain.pem", pem);
    // The roots and the issuing CAs one by one: SM2 root, TELUSM2, RSA
    // root, TELURSA.
    const std::string end = "-----END CERTIFICATE-----\n";
    // Each piece runs from the end of the previous marker through the next END marker; any text
    // after the last marker is dropped.
    for (size_t at = 0, next; (next = pem.find(end, at)) != std::string::npos;
         at = next + end.size())
      cas.push_back(TempFile("ca" + std::to_string(cas.size()) + ".pem",
                             pem.substr(at, next + end.size() - at)));
    ASSERT_EQ(cas.size(), 4u);
  }

  // One holder and an authorization code for it; downloads with `keyReq`.
  std::map<std::string, std::string> Download(const std::string& certType,
                                              const std::string& keyReq,
                                              const Json::Value& settings) {
    // The holder fields are added to a copy; lraKind is moved from the top level of the settings
    // into the holder.
    Json::Value scenario = settings;
    scenario["holders"][0]["id"] = "h";
    scenario["holders"][0]["certType"] = certType;
    scenario["holders"][0]["subject"] = "C=CN,O=奥瓦测试公司,CN=张三";
    if (settings.isMember("lraKind")) {
      scenario["holders"][0]["lraKind"] = settings["lraKind"];
      scenario.removeMember("lraKind");
    }
    // The license is bound to holder h, and the download step sends the same code.
    scenario["licenses"][0]["license"] = "123456";
    scenario["licenses"][0]["holder"] = "h";
    EXPECT_TRUE(sim.LoadScenario(scenario));
    simtest::StepRunner run(sim, "k1", "s1");
    // One step, named download, that must answer code "200"; Vars then holds the values the answer
    // carried, such as signCert, encCert and lraInfo.
    run.Run({{"download",
              "/certApi/downloadCert.xml",
              {{"ukeySn", "K1"},
               {"cspName", simtest::Base64("csp")},
               {"keyReq", keyReq},
               {"license", "123456"}},
              "200"}});
    return run.Vars();
  }

  // The certificate's checks that do not depend on its algorithm.
  void CheckCertificate(const std::string& pem, const char* issuerCn, const char* usage,
                        bool sha1) {
    if (std::string(issuerCn) == "TELUSM2") {
      // SM2 signatures are made with the default identifier, which the
      // command line takes for the certificate it verifies only: each link
      // of the chain is verified on its own.
      const std::string sm2 = "verify -partial_chain -vfyopt distid:1234567812345678 -CAfile ";
      // -partial_chain lets cas[1] be the trust anchor on its own; the next call checks cas[1]
      // against the root cas[0].
      Must(sm2 + cas[1] + " " + pem);
      Must(sm2 + cas[0] + " " + cas[1]);
    } else {
      // -auth_level 0 lets the SHA-1 signatures through, which OpenSSL's default security level
      // refuses.
      Must("verify " + std::string(sha1 ? "-auth_level 0 " : "") + "-CAfile " + chain + " " + pem);
    }
    // These name options print the subject in UTF-8 with commas and no spaces, the exact form
    // searched for below.
    std::string text = Must("x509 -noout -text -nameopt utf8,sep_comma_plus -in " + pem);
    EXPECT_NE(text.find(std::string("CN=") + issuerCn), std::string::npos) << text;
    EXPECT_NE(text.find("Subject: C=CN,O=奥瓦测试公司,CN=张三"), std::string::npos) << text;
    EXPECT_NE(text.find(usage), std::string::npos) << text;
    EXPECT_NE(text.find("X509v3 Authority Key Identifier"), std::string::npos) << text;
  }

  // A certificate of the answer (Base64 DER) as a PEM file.
  std::string Pem(const std::string& name, const std::string& base64) {
    // The answer's DER is written out and turned into PEM, the form CheckCertificate passes to
    // openssl.
    std::string der = TempFile(name + ".der", simtest::FromBase64(base64));
    std::string pem = Path(name + ".pem");
    Must("x509 -inform DER -in " + der + " -out " + pem);
    return pem;
  }

  simtest::AuthoritySim sim;
  std::string chain;
  std::vector<std::string> cas;
};

struct Sm2Case {
  const char* name;
  int kind;
  bool renewal;  // the 64-byte record of a renewal instead of a new key's 132 bytes
};

class Sm2Issuing : public Issuing, public testing::WithParamInterface<Sm2Case> {};

TEST_P(Sm2Issuing, EncryptionKeyPairOpensWithTheRequestsKey) {
  const Sm2Case& c = GetParam();
  simtest::Key key = simtest::NewSm2Key();
  Json::Value settings;
  settings["lraKind"] = c.kind;
  auto answer = Download("SM2", simtest::Sm2Record(key.get(), c.renewal), settings);
  std::string sign = Pem("sign", answer["signCert"]), enc = Pem("enc", answer["encCert"]);
  CheckCertificate(sign, "TELUSM2", "Digital Signature, Non Repudiation", false);
  CheckCertificate(enc, "TELUSM2", "Key Encipherment, Data Encipherment", false);
  std::string keyPem = TempFile("key.pem", simtest::PrivatePem(key.get()));
  // The signing certificate must carry the request's own public key; the encryption key pair comes
  // from the CA and is checked below.
  EXPECT_EQ(Must("x509 -noout -pubkey -in " + sign), Must("pkey -pubout -in " + keyPem));

  std::vector<std::string> parts = Split(answer["lraInfo"], '|');
  // Kind 4 gives encCert, the blob and a third part; any other kind gives the first two only.
  ASSERT_EQ(parts.size(), c.kind == 4 ? 3u : 2u) << answer["lraInfo"];
  EXPECT_EQ(parts[0], answer["encCert"]);
  std::string blob = simtest::FromBase64(parts[1]);
  std::string encPoint = CertificatePoint(simtest::FromBase64(answer["encCert"]));
  ASSERT_EQ(encPoint.size(), 65u);
  std::string d;
  if (c.kind == 4) {
    ASSERT_EQ(blob.size(), 388u);
    EXPECT_EQ(blob.substr(0, 4), std::string("\1\0\0\0", 4));
    // The last 32 bytes of the 64-byte fields at 80 and 144, joined, must equal the encryption
    // point without its 0x04 prefix.
    EXPECT_EQ(blob.substr(80 + 32, 32) + blob.substr(144 + 32, 32), encPoint.substr(1));
    // The symmetric key, SM2-encrypted to the signing key: OpenSSL opens it
    // with the request's private key; then the private key with SM4-ECB.
    std::string cipher =
        TempFile("sym.der", Sm2CipherDer(blob.substr(208 + 32, 32), blob.substr(272 + 32, 32),
                                         blob.substr(336, 32), blob.substr(372, 16)));
    std::string sym = Must("pkeyutl -decrypt -inkey " + keyPem + " -in " + cipher);
    ASSERT_EQ(sym.size(), 16u);
    // The sealed private key is the last 32 bytes of the 64-byte field at 12: two whole SM4
    // blocks, hence -nopad.
    std::string sealed = TempFile("sealed.bin", blob.substr(12 + 32, 32));
    d = Must("enc -d -sm4-ecb -nopad -K " + Hex(sym) + " -in " + sealed);
    // The third part is the blob from byte 208 onwards, the 180 bytes of the encrypted symmetric
    // key alone.
    EXPECT_EQ(simtest::FromBase64(parts[2]), blob.substr(208));
    // Another key cannot open it.
    std::string other = TempFile("other.pem", simtest::PrivatePem(simtest::NewSm2Key().get()));
    int status = 0;
    // Only the exit status counts here; the error text is discarded.
    Openssl("pkeyutl -decrypt -inkey " + other + " -in " + cipher + " 2>/dev/null", &status);
    EXPECT_NE(status, 0);
  } else {
    ASSERT_EQ(blob.size(), 200u);
    // Kind 5 has no envelope: x and y are the last 32 bytes of the fields at 4 and 68, and the
    // private key sits in plain at 168, ending at byte 200.
    EXPECT_EQ(blob.substr(4 + 32, 32) + blob.substr(68 + 32, 32), encPoint.substr(1));
    d = blob.substr(168, 32);
  }
  ASSERT_EQ(d.size(), 32u);
  // d·G must equal the encryption certificate's point, which proves d is that certificate's
  // private key.
  EXPECT_EQ(PointOfScalar(d), encPoint) << "the private key is not the encryption certificate's";
}

INSTANTIATE_TEST_SUITE_P(Kinds, Sm2Issuing,
                         testing::Values(Sm2Case{"Enveloped", 4, false},
                                         Sm2Case{"EnvelopedForRenewal", 4, true},
                                         Sm2Case{"Plain", 5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RsaCase {
  const char* name;
  const char* digest;    // the scenario's rsaDigest
  const char* envelope;  // the scenario's rsaEnvelope
  const char* algorithm;
};

class RsaIssuing : public Issuing, public testing::WithParamInterface<RsaCase> {};

TEST_P(RsaIssuing, RequestIsIssuedForItsKeyWithTheKeyPairEnveloped) {
  const RsaCase& c = GetParam();
  simtest::Key key = simtest::NewRsaKey(1024);
  // The request comes back in Base64, as FromBase64 further down shows.
  std::string request = simtest::Pkcs10(key.get());
  Json::Value settings;
  settings["rsaDigest"] = c.digest;
  settings["rsaEnvelope"] = c.envelope;
  auto answer = Download("RSA", request, settings);
  // Only the SHA-1 form needs the lowered verification level.
  bool sha1 = std::string(c.digest) == "sha1";
  std::string sign = Pem("sign", answer["signCert"]), enc = Pem("enc", answer["encCert"]);
  CheckCertificate(sign, "TELURSA", "Digital Signature, Non Repudiation", sha1);
  CheckCertificate(enc, "TELURSA", "Key Encipherment, Data Encipherment", sha1);
  EXPECT_NE(Must("x509 -noout -text -in " + sign)
                .find(std::string("Signature Algorithm: ") + c.algorithm),
            std::string::npos);
  std::string req = TempFile("req.der", simtest::FromBase64(request));
  // The signing certificate is issued for the key inside the PKCS#10 request.
  EXPECT_EQ(Must("x509 -noout -pubkey -in " + sign),
            Must("req -inform DER -noout -pubkey -in " + req));

  // The response the enrollment installs: the certificate with its chain.
  size_t bar = answer["lraInfo"].find('|');
  ASSERT_NE(bar, std::string::npos);
  std::string p7 = TempFile("response.p7b", simtest::FromBase64(answer["lraInfo"].substr(0, bar)));
  std::string certs = Must("pkcs7 -inform DER -print_certs -in " + p7);
  // The holder's name, 张三, as the command line escapes its UTF-8 bytes.
  EXPECT_NE(certs.find("CN = \\E5\\BC\\A0\\E4\\B8\\89"), std::string::npos) << certs;
  EXPECT_NE(certs.find("CN = TELURSA"), std::string::npos) << certs;
  EXPECT_NE(certs.find("CN = Orva RSA Root CA"), std::string::npos) << certs;

  std::string keyPem = TempFile("key.pem", simtest::PrivatePem(key.get()));
  std::string envelope = answer["lraInfo"].substr(bar + 1);
  std::string pkcs8 = Path("pkcs8.der");
  // The CMS envelope is opened with the signing certificate as recipient and the request's private
  // key; -binary keeps the PKCS#8 bytes unchanged.
  if (std::string(c.envelope) == "cms") {
    std::string env = TempFile("envelope.der", simtest::FromBase64(envelope));
    Must("cms -decrypt -binary -inform DER -in " + env + " -recip " + sign + " -inkey " + keyPem +
         " -out " + pkcs8);
  } else {
    // The six parts: encryption certificate, algorithm identifier, wrapped symmetric key, IV,
    // sealed key and digest.
    std::vector<std::string> f = Split(envelope, '|');
    ASSERT_EQ(f.size(), 6u) << envelope;
    EXPECT_EQ(f[0], answer["encCert"]);
    EXPECT_EQ(f[1], "1.2.156.10197.1.102");
    std::string wrapped = TempFile("wrapped.bin", simtest::FromBase64(f[2]));
    // The symmetric key is unwrapped with the request's RSA private key; its 16 bytes become 32
    // hex digits for -K.
    std::string sym = Must("pkeyutl -decrypt -inkey " + keyPem + " -in " + wrapped);
    ASSERT_EQ(sym.size(), 16u);
    std::string sealed = TempFile("sealed.bin", simtest::FromBase64(f[4]));
    Must("enc -d -sm4-cbc -K " + Hex(sym) + " -iv " + Hex(simtest::FromBase64(f[3])) + " -in " +
         sealed + " -out " + pkcs8);
    // f[5] is searched for within the output, so the label that openssl dgst prints before the hex
    // digest does not matter.
    EXPECT_NE(Must("dgst -sm3 " + pkcs8).find(f[5]), std::string::npos);
  }
  // The unsealed PKCS#8 key must be the one whose public half the encryption certificate carries.
  EXPECT_EQ(Must("pkey -inform DER -pubout -in " + pkcs8), Must("x509 -noout -pubkey -in " + enc));
}

INSTANTIATE_TEST_SUITE_P(Forms, RsaIssuing,
                         testing::Values(RsaCase{"Sha1Cms", "sha1", "cms", "sha1WithRSAEncryption"},
                                         RsaCase{"Sha256Fields", "sha256", "fields",
                                                 "sha256WithRSAEncryption"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
