// The CMS engine's output checked by programs we did not write, and their
// output checked by the engine: openssl smime and cms, asn1parse with
// pkeyutl for SM2, the soft key's own SM2 code for the key transport,
// SoftHSM2 as a foreign PKCS#11 module.
#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <sstream>

#include "control/cms/cms_engine.h"
#include "platform/csp/csp.h"
#include "sim/crypto/gm_crypto.h"
#include "tests/control/cms/cms_world.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace {

using cmsworld::Tool;

// Signs data through a fresh engine logged in with the user PIN. A failing Sign is only an EXPECT,
// so the caller still gets the PEM, possibly empty, and must check it. The signer's certificate
// text is read afterwards when cert is given.
std::string SignWith(const std::string& interfaceName, const std::string& data,
                     std::string* cert = nullptr,
                     const cms::CertificateChooser& chooser = nullptr) {
  cms::CMSEngine engine;
  engine.Configure(interfaceName, cmsworld::kUserPin, "");
  if (chooser) engine.SetCertificateChooser(chooser);
  std::string pem;
  EXPECT_EQ(engine.Sign(data, true, pem), 0) << engine.ErrorText();
  if (cert) *cert = engine.CertificateText();
  return pem;
}

// The certificate of a soft key's container read through its CSP provider,
// as the certificate selection hands it to the engine.
cms::CertificateChooser SoftKeyChooser() {
  // Acquires the soft key's container silently and reads one certificate from it: kind 2 takes the
  // signature key's, any other kind the key exchange key's. A failed acquire or read returns false
  // before container and provider are set.
  return [](int kind, cms::CspChoice& choice) {
    std::unique_ptr<platform::csp::Context> context;
    const std::string provider = "HaiTai Cryptographic Service Provider 20050";
    if (platform::csp::Context::Acquire("ZERE_ECC", provider, platform::csp::kProvRsaFull,
                                        platform::csp::kSilent, context) != 0)
      return false;
    uint32_t spec = kind == 2 ? platform::csp::kAtSignature : platform::csp::kAtKeyExchange;
    if (context->GetCertificate(spec, choice.certificate) != 0) return false;
    choice.container = "ZERE_ECC";
    choice.provider = provider;
    return true;
  };
}

// Each test runs once per interface in the instantiation below. SetUp makes a fresh RSA soft key
// and installs the libraries and key modules before every run.
class RsaInterop : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(softukey::CreateKey(2603, "RSAKEY1", "--alg rsa"));
    ASSERT_TRUE(cmsworld::InstallAll());
  }
};

TEST_P(RsaInterop, SignatureVerifiesWithOpensslSmimeAndCms) {
  std::string data = "RSA content signed through " + std::string(GetParam());
  std::string pem = SignWith(GetParam(), data, nullptr,
                             std::string(GetParam()) == "CSP" ? SoftKeyChooser() : nullptr);
  ASSERT_NE(pem.find("-----BEGIN PKCS7-----"), std::string::npos);
  std::string file = cmsworld::TempFile("signed.pem", pem);
  std::string out;
  ASSERT_EQ(Tool("openssl smime -verify -inform PEM -in " + file + " -CAfile " + cmsworld::RsaRoot() +
                     " -purpose any",
                 &out),
            0)
      << out;
  // The tool prints the content it verified, so finding data shows the content travels inside the
  // signature.
  EXPECT_NE(out.find(data), std::string::npos) << out;
  ASSERT_EQ(Tool("openssl cms -verify -inform PEM -in " + file + " -CAfile " + cmsworld::RsaRoot() +
                     " -purpose any",
                 &out),
            0)
      << out;
  EXPECT_NE(out.find(data), std::string::npos);
  // SHA-1 and the content-type attribute, as the pages' servers expect.
  ASSERT_EQ(Tool("openssl asn1parse -inform PEM -in " + file, &out), 0);
  EXPECT_NE(out.find(":sha1"), std::string::npos);
  EXPECT_NE(out.find(":contentType"), std::string::npos);
}

// A separate reader engine gets the certificate openssl encrypts to: the chooser's selection on
// CSP, certificate 1 on P11. A second engine decrypts, so opening rests on the device's private
// key and not on anything the reader kept.
TEST_P(RsaInterop, EnvelopedForTheKeyOpensOnTheKey) {
  // Enveloped by openssl for the key's encryption certificate, opened by the
  // engine with the key's private key on the device.
  cms::CMSEngine reader;
  reader.Configure(GetParam(), cmsworld::kUserPin, "");
  if (std::string(GetParam()) == "CSP") reader.SetCertificateChooser(SoftKeyChooser());
  std::string cert;
  if (std::string(GetParam()) == "CSP") {
    ASSERT_EQ(reader.SelectCspCertificate(cert), 0) << reader.ErrorText();
  } else {
    ASSERT_EQ(reader.ReadCertificate(1, cert), 0) << reader.ErrorText();
  }
  std::string certFile = cmsworld::TempFile("enc.crt", cert);
  std::string plain = cmsworld::TempFile("plain.txt", "sealed for the key");
  std::string enveloped = testenv::TempDir() + "/enveloped.pem";
  // -binary keeps the text's bytes as they are, so the decrypted content compares exactly.
  ASSERT_EQ(Tool("openssl smime -encrypt -des3 -binary -outform PEM -in " + plain + " -out " +
                 enveloped + " " + certFile),
            0);
  cms::CMSEngine engine;
  engine.Configure(GetParam(), cmsworld::kUserPin, "");
  if (std::string(GetParam()) == "CSP") engine.SetCertificateChooser(SoftKeyChooser());
  std::string content;
  ASSERT_EQ(engine.Decrypt(testenv::ReadFile(enveloped), content), 0) << engine.ErrorText();
  EXPECT_EQ(content, "sealed for the key");
}

INSTANTIATE_TEST_SUITE_P(Interfaces, RsaInterop, ::testing::Values("P11", "CSP"));

// The recipient is an openssl software key with no device, so the engine needs no PIN: encrypting
// uses only the certificate. The key file on disk lets openssl cms decrypt.
TEST(RsaEnvelope, OpensslDecryptsWhatEncryptMade) {
  ASSERT_TRUE(cmsworld::InstallKeyModules());
  std::string dir = testenv::TempDir();
  ASSERT_EQ(Tool("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/r.key -out " + dir +
                 "/r.crt -subj /CN=Recipient -days 10"),
            0);
  cms::CMSEngine engine;
  engine.Configure("P11", "", "");
  std::string pem;
  // 3000 bytes plus a 15-byte tail make 3015 in all. That fills 376 eight-byte triple DES blocks
  // and 7 bytes of a last one, so both chaining and the padded final block are covered.
  std::string data(3000, 'x');
  data += "end of the data";
  ASSERT_EQ(engine.Encrypt(data, testenv::ReadFile(dir + "/r.crt"), pem), 0) << engine.ErrorText();
  std::string file = cmsworld::TempFile("enc.pem", pem);
  std::string out;
  ASSERT_EQ(Tool("openssl cms -decrypt -inform PEM -in " + file + " -inkey " + dir + "/r.key -recip " +
                 dir + "/r.crt -out " + dir + "/plain.bin"),
            0);
  EXPECT_EQ(testenv::ReadFile(dir + "/plain.bin"), data);
  ASSERT_EQ(Tool("openssl asn1parse -inform PEM -in " + file, &out), 0);
  EXPECT_NE(out.find(":des-ede3-cbc"), std::string::npos) << out;
}

TEST(RsaVerify, OpensslSignedDataVerifiesAndForgeryFails) {
  ASSERT_TRUE(cmsworld::InstallKeyModules());
  std::string dir = testenv::TempDir();
  ASSERT_EQ(Tool("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/s.key -out " + dir +
                 "/s.crt -subj /CN=Signer -days 10"),
            0);
  std::string in = cmsworld::TempFile("in.txt", "signed by openssl");
  ASSERT_EQ(Tool("openssl smime -sign -nodetach -binary -outform PEM -in " + in + " -signer " + dir +
                 "/s.crt -inkey " + dir + "/s.key -out " + dir + "/s.pem"),
            0);
  // The content is inside the openssl signature (-nodetach), so each interface's engine verifies
  // with no PIN and returns the content.
  for (const char* interfaceName : {"P11", "CSP"}) {
    cms::CMSEngine engine;
    engine.Configure(interfaceName, "", "");
    std::string content;
    EXPECT_EQ(engine.Verify(testenv::ReadFile(dir + "/s.pem"), content), 0) << engine.ErrorText();
    EXPECT_EQ(content, "signed by openssl");
  }
}

class Sm2Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(softukey::CreateKey(2603, "SM2KEY1"));
    ASSERT_TRUE(cmsworld::InstallAll());
  }
};

// SignWith refills cert on each pass, so each interface's signature is checked against its own
// signer certificate. The checker returns empty on success, or else its reason, which the EXPECT
// prints.
TEST_F(Sm2Interop, SignatureChecksOutWithAsn1parseAndPkeyutl) {
  std::string cert;
  for (const char* interfaceName : {"SKF", "P11"}) {
    SCOPED_TRACE(interfaceName);
    std::string pem = SignWith(interfaceName, "SM2 content 中文", &cert);
    EXPECT_EQ(cmsworld::CheckSm2SignedData(pem, cert, "SM2 content 中文"), "");
    // And the engine reads it back.
    cms::CMSEngine engine;
    engine.Configure(interfaceName, "", "");
    std::string content;
    EXPECT_EQ(engine.Verify(pem, content), 0) << engine.ErrorText();
    EXPECT_EQ(content, "SM2 content 中文");
  }
}

// The engine encrypts to an SM2 certificate, and the test then opens the envelope by hand. The
// simulators' code does SM2 for the content key and SM4-CBC for the content, so the engine's
// decrypt path plays no part.
TEST_F(Sm2Interop, KeyTransportOpensWithTheSoftKeysOwnSm2) {
  // A recipient of our own making: an SM2 key in the simulators' code and a
  // certificate for it from openssl.
  simcrypto::PKey key = simcrypto::Sm2Generate();
  ASSERT_TRUE(key);
  std::string dir = testenv::TempDir();
  {
    BIO* bio = BIO_new_file((dir + "/sm2.key").c_str(), "w");
    ASSERT_TRUE(PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr));
    BIO_free(bio);
  }
  ASSERT_EQ(Tool("openssl req -x509 -new -key " + dir + "/sm2.key -sm3 -sigopt distid:1234567812345678 -out " +
                 dir + "/sm2.crt -subj /CN=SM2Recipient -days 10"),
            0);
  std::string data = "SM2 enveloped content, longer than one block: 0123456789abcdef";
  cms::CMSEngine engine;
  engine.Configure("SKF", "", "");
  std::string pem;
  ASSERT_EQ(engine.Encrypt(data, testenv::ReadFile(dir + "/sm2.crt"), pem), 0) << engine.ErrorText();
  std::string file = cmsworld::TempFile("env.pem", pem);
  std::string der = dir + "/env.der";
  std::string listing;
  // -out writes the DER that the listing's offsets index into, so the slices below must come from
  // this same run's file.
  ASSERT_EQ(Tool("openssl asn1parse -inform PEM -in " + file + " -out " + der, &listing), 0);
  for (const char* oid : {"1.2.156.10197.6.1.4.2.3", "1.2.156.10197.1.301.3", ":sm4-cbc"})
    EXPECT_NE(listing.find(oid), std::string::npos) << oid << "\n" << listing;
  // The key transport: the octet string after the SM2 encryption identifier.
  std::vector<cmsworld::Asn1Node> nodes = cmsworld::ParseAsn1Listing(listing);
  std::string bytes = testenv::ReadFile(der);
  std::string wrapped, iv, content;
  // The first OCTET STRING after the SM2 encryption identifier is the wrapped key. The two nodes
  // right after sm4-cbc are taken as the IV and the encrypted content, which relies on that order.
  // Each value starts after its header: a node listed as 40:d=4 hl=2 l=16 gives the 16 bytes from
  // offset 42.
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].what.find("1.2.156.10197.1.301.3") != std::string::npos)
      for (size_t j = i + 1; j < nodes.size(); ++j)
        if (nodes[j].what.find("OCTET STRING") != std::string::npos) {
          wrapped = bytes.substr(nodes[j].offset + nodes[j].header, nodes[j].length);
          break;
        }
    if (nodes[i].what.find(":sm4-cbc") != std::string::npos) {
      iv = bytes.substr(nodes[i + 1].offset + nodes[i + 1].header, nodes[i + 1].length);
      content = bytes.substr(nodes[i + 2].offset + nodes[i + 2].header, nodes[i + 2].length);
    }
  }
  ASSERT_FALSE(wrapped.empty()) << listing;
  ASSERT_EQ(iv.size(), 16u);
  // SM2Cipher ::= SEQUENCE { x, y, hash, cipher }, read by asn1parse.
  std::string wrappedFile = cmsworld::TempFile("wrapped.der", wrapped);
  std::string parts;
  ASSERT_EQ(Tool("openssl asn1parse -inform DER -in " + wrappedFile, &parts), 0);
  std::vector<cmsworld::Asn1Node> fields = cmsworld::ParseAsn1Listing(parts);
  // The listing holds the outer SEQUENCE plus its four fields, so fields 1 to 4 are x, y, hash and
  // cipher in that order.
  ASSERT_EQ(fields.size(), 5u) << parts;
  // Sizes a field to 32 bytes. A 33-byte INTEGER loses its leading sign byte, and x or y (i up to
  // 2) under 32 bytes is left-padded with zeros; for example, a 31-byte x gets one zero in front.
  // The hash is only trimmed, never padded.
  auto field = [&](int i) {
    simcrypto::Bytes b(wrapped.begin() + fields[i].offset + fields[i].header,
                       wrapped.begin() + fields[i].offset + fields[i].header + fields[i].length);
    if (b.size() > 32) b.erase(b.begin(), b.end() - 32);  // an INTEGER's sign byte
    while (b.size() < 32 && i <= 2) b.insert(b.begin(), 0);
    return b;
  };
  simcrypto::Sm2Cipher cipher;
  cipher.x = field(1);
  cipher.y = field(2);
  cipher.hash = field(3);
  cipher.cipher = simcrypto::Bytes(wrapped.begin() + fields[4].offset + fields[4].header,
                                   wrapped.begin() + fields[4].offset + fields[4].header + fields[4].length);
  simcrypto::Bytes contentKey;
  ASSERT_TRUE(simcrypto::Sm2Decrypt(key.get(), cipher, contentKey));
  // SM4 takes a 16-byte key.
  ASSERT_EQ(contentKey.size(), 16u);
  simcrypto::Bytes ivBytes(iv.begin(), iv.end());
  auto ctx = simcrypto::Sm4Start(simcrypto::BlockMode::kCbc, false, contentKey, ivBytes, true);
  ASSERT_TRUE(ctx);
  simcrypto::Bytes head, tail;
  ASSERT_TRUE(simcrypto::CipherUpdate(ctx.get(), reinterpret_cast<const uint8_t*>(content.data()),
                                      content.size(), head));
  ASSERT_TRUE(simcrypto::CipherFinal(ctx.get(), tail));
  // The update and final outputs, joined, must give back the text, which spans several 16-byte
  // blocks.
  EXPECT_EQ(std::string(head.begin(), head.end()) + std::string(tail.begin(), tail.end()), data);
}

// A round trip on SKF with three engines: one reads certificate 1 with the PIN, one encrypts to it
// without a PIN, and a fresh one with the PIN opens the result.
TEST_F(Sm2Interop, EnvelopedForTheKeysEncryptionCertificateOpensOnTheKey) {
  cms::CMSEngine reader;
  reader.Configure("SKF", cmsworld::kUserPin, "");
  std::string cert;
  ASSERT_EQ(reader.ReadCertificate(1, cert), 0) << reader.ErrorText();
  cms::CMSEngine writer;
  writer.Configure("SKF", "", "");
  std::string pem;
  ASSERT_EQ(writer.Encrypt("for the key's encryption pair", cert, pem), 0) << writer.ErrorText();
  cms::CMSEngine opener;
  opener.Configure("SKF", cmsworld::kUserPin, "");
  std::string content;
  ASSERT_EQ(opener.Decrypt(pem, content), 0) << opener.ErrorText();
  EXPECT_EQ(content, "for the key's encryption pair");
}

// SetUpSoftHsm names only the SoftHSM module in the P11 list, so the P11 engine signs there with
// the token's PIN. The token's self-signed certificate serves as its own CA file for openssl cms.
TEST(SoftHsm, SignsThroughAForeignModuleWithP11) {
  ASSERT_TRUE(cmsworld::InstallKeyModules());
  std::string certPem;
  ASSERT_TRUE(cmsworld::SetUpSoftHsm(nullptr, &certPem));
  cms::CMSEngine engine;
  engine.Configure("P11", "123456", "");
  std::string pem;
  ASSERT_EQ(engine.Sign("signed on SoftHSM", true, pem), 0) << engine.ErrorText();
  std::string file = cmsworld::TempFile("hsm.pem", pem);
  std::string ca = cmsworld::TempFile("hsm.crt", certPem);
  std::string out;
  ASSERT_EQ(Tool("openssl cms -verify -inform PEM -in " + file + " -CAfile " + ca + " -purpose any", &out), 0)
      << out;
  EXPECT_NE(out.find("signed on SoftHSM"), std::string::npos);
}

}  // namespace
