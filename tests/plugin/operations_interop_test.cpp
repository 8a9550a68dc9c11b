// What the operations answer, checked by programs we did not write:
// openssl smime for RSA PKCS#7, asn1parse with pkeyutl for SM2 PKCS#7,
// openssl dgst and pkeyutl for PKCS#1 signatures against the returned
// certificate, openssl cms for enveloped data to a key the test holds.
#include <gtest/gtest.h>


#include "platform/crypt/base64.h"
#include "tests/control/cms/cms_world.h"
#include "tests/plugin/operations_world.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace {

using opsworld::Answer;
using opsworld::Call;
using opsworld::TempFile;
using opsworld::Tool;

// The PIN here is opsworld::kPin, the same digits that other requests in this file write out
// literally.
const std::string kLogin = std::string("label=SOF_Auth&Srcdata=login&AuthType=P7&Pwd=") + opsworld::kPin;

// Writes the certificate's public key as PEM to a fixed path in the temporary folder and returns
// that path for openssl's -inkey. Each call overwrites the file of the call before it. A failed
// extraction is recorded as a test failure, but the path is still returned, so the verify that
// follows fails too.
std::string PublicKeyOf(const std::string& certBase64) {
  std::string cert = TempFile("signer.der", certBase64, true);
  std::string pub = testenv::TempDir() + "/signer.pub";
  EXPECT_EQ(Tool("openssl x509 -inform DER -in " + cert + " -pubkey -noout -out " + pub), 0);
  return pub;
}

// With an RSA key, openssl smime checks the P7 login signature against the simulated RSA root. A
// P1 signature from the same login is then checked twice, with dgst and with pkeyutl, against the
// key in the certificate the login answered.
TEST(OperationsInterop, RsaSignaturesVerifyWithOpenssl) {
  ASSERT_TRUE(opsworld::SetUp("RSAOPS01", true));
  const std::string text = "RSA 认证原文 2026";
  Answer auth = Call("label=SOF_Auth&AuthType=P7&Pwd=774209&Srcdata=" + text);
  ASSERT_EQ(auth.Get("retCode"), "0") << auth.raw;
  // authdata is Base64 DER; TempFile decodes it so that openssl reads the raw PKCS#7.
  std::string p7 = TempFile("auth.p7", auth.Get("authdata"), true);
  std::string out;
  // -purpose any lets the signer certificate pass whatever key usage it carries. smime -verify
  // writes out the signed content, which is how the source text turns up in out below.
  ASSERT_EQ(Tool("openssl smime -verify -inform DER -in " + p7 + " -CAfile " + cmsworld::RsaRoot() +
                     " -purpose any",
                 &out),
            0)
      << out;
  EXPECT_NE(out.find(text), std::string::npos) << out;

  // PKCS#1: SHA-1 with the key, checked against the certificate the
  // answer of the login carried.
  Answer p1 = Call("label=SOF_SignAfterLogin&AuthType=P1&Srcdata=" + text);
  ASSERT_EQ(p1.Get("retCode"), "0") << p1.raw;
  std::string sig = TempFile("p1.sig", p1.Get("authdata"), true);
  std::string data = TempFile("p1.txt", text);
  // The P1 answer carries no certificate, so the key comes from the P7 login's certificate. That
  // ties both signatures to one key.
  std::string pub = PublicKeyOf(auth.Get("certdata"));
  EXPECT_EQ(Tool("openssl dgst -sha1 -verify " + pub + " -signature " + sig + " " + data, &out), 0)
      << out;
  // With -rawin, pkeyutl hashes the file itself with SHA-1, which gives a second, independent
  // route to the same check.
  EXPECT_EQ(Tool("openssl pkeyutl -verify -pubin -inkey " + pub + " -rawin -digest sha1 -in " + data +
                     " -sigfile " + sig,
                 &out),
            0)
      << out;
  // A changed text does not verify.
  std::string other = TempFile("other.txt", text + ".");
  // One appended "." changes the SHA-1 digest, so the same signature must be rejected; any
  // non-zero exit passes.
  EXPECT_NE(Tool("openssl dgst -sha1 -verify " + pub + " -signature " + sig + " " + other, &out), 0);
}

// Turns the helper's verdict into a non-fatal expectation and prints the reason asn1parse or
// pkeyutl gave when it fails.
void ExpectSm2SignedDataVerifies(const std::string& base64, const std::string& certBase64) {
  std::string why;
  EXPECT_TRUE(opsworld::Sm2SignedDataVerifies(base64, certBase64, &why)) << why;
}

// With an SM2 key, openssl checks a P7 signature, both items of a two-item batch, a P1 signature
// and the certificate itself, all against the certificate from the first answer.
TEST(OperationsInterop, Sm2SignaturesVerifyWithOpenssl) {
  ASSERT_TRUE(opsworld::SetUp("SM2OPS02"));
  Answer auth = Call("label=SOF_SignAdvance&AuthType=P7&Pwd=774209&Srcdata=SM2 原文");
  ASSERT_EQ(auth.Get("retCode"), "0") << auth.raw;
  ExpectSm2SignedDataVerifies(auth.Get("authdata"), auth.Get("certdata"));

  // Every item of a batch.
  Answer batch = Call("label=SOF_BatchSign&AuthType=P7&SignNum=2&BatchData=one#two#");
  ASSERT_EQ(batch.Get("retCode"), "0") << batch.raw;
  std::string joined = batch.Get("signdata");
  // signdata reads "<sig1>#<sig2>#"; the first '#' ends the first signature.
  size_t hash = joined.find('#');
  ExpectSm2SignedDataVerifies(joined.substr(0, hash), auth.Get("certdata"));
  // The second piece starts after the first '#' and drops the trailing one. For "AB#CD#" (size 6,
  // hash 2) it is substr(3, 6-2-2) = "CD". Base64 holds no '#', so the split cannot cut through a
  // signature.
  ExpectSm2SignedDataVerifies(joined.substr(hash + 1, joined.size() - hash - 2), auth.Get("certdata"));

  // PKCS#1 with an SM2 key: SM2 over SM3(Z || text), default identity.
  Answer p1 = Call("label=SOF_SignAfterLogin&AuthType=P1&Srcdata=SM2 原文");
  ASSERT_EQ(p1.Get("retCode"), "0") << p1.raw;
  std::string sig = TempFile("p1.sig", p1.Get("authdata"), true);
  std::string data = TempFile("p1.txt", "SM2 原文");
  std::string out;
  // The identity is passed explicitly so that openssl computes Z with the same identity as the
  // key; a different identity would make the check fail.
  EXPECT_EQ(Tool("openssl pkeyutl -verify -pubin -inkey " + PublicKeyOf(auth.Get("certdata")) +
                     " -rawin -digest sm3 -in " + data + " -sigfile " + sig +
                     " -pkeyopt distid:1234567812345678",
                 &out),
            0)
      << out;
  // The certificate is the simulated CA's.
  std::string cert = TempFile("cert.der", auth.Get("certdata"), true);
  // openssl verify reads PEM, so the DER certificate is converted first.
  std::string pem = testenv::TempDir() + "/cert.pem";
  ASSERT_EQ(Tool("openssl x509 -inform DER -in " + cert + " -out " + pem), 0);
  // -vfyopt passes the same identity to the check of the CA's SM2 signature on the certificate.
  EXPECT_EQ(Tool("openssl verify -vfyopt distid:1234567812345678 -CAfile " + cmsworld::Sm2Root() + " " + pem,
                 &out),
            0)
      << out;
}

TEST(OperationsInterop, SignByCertSignsOnTheListedDevice) {
  ASSERT_TRUE(opsworld::SetUp("SM2OPS05"));
  Answer list = Call("label=SOF_GetKeyList&KeyType=SM2");
  ASSERT_EQ(list.Get("retCode"), "0") << list.raw;
  std::string entry = list.Get("DeviceList");
  // Entries are separated by ';', so no ';' means exactly one device was listed.
  ASSERT_EQ(entry.find(';'), std::string::npos) << "one key plugged: " << entry;
  // <device>|<serial>|<kind>|<library>
  std::string device = entry.substr(0, entry.find('|'));
  EXPECT_EQ(entry.substr(device.size()), "|SM2OPS05|SM2|SKFAPI.dll");
  Answer signed_ = Call("label=SOF_SignByCert&Srcdata=选中设备上的签名&Pwd=774209&KeyName=" + device);
  ASSERT_EQ(signed_.Get("retCode"), "0") << signed_.raw;
  EXPECT_EQ(signed_.Names(), opsworld::Names({"retCode", "signData", "certdata", "retMsg"}));
  ExpectSm2SignedDataVerifies(signed_.Get("signData"), signed_.Get("certdata"));
  // 000000 is not the key's PIN. The answer is -6031, the same number the operations table gives
  // for a device that is not found.
  Answer wrong = Call("label=SOF_SignByCert&Srcdata=x&Pwd=000000&KeyName=" + device);
  EXPECT_EQ(wrong.Get("retCode"), "-6031") << wrong.raw;
}

// The recipient key pair is made by openssl and is unknown to the service. Only openssl's own
// private key can open the envelope, so success shows the envelope is readable by a standard CMS
// tool.
TEST(OperationsInterop, EncryptedForAnOutsideKeyOpensWithOpensslCms) {
  ASSERT_TRUE(opsworld::SetUp("RSAOPS02", true));
  std::string dir = testenv::TempDir();
  // -nodes leaves r.key unencrypted, so cms -decrypt needs no passphrase; -days 10 only has to
  // cover the test run.
  ASSERT_EQ(Tool("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/r.key -out " + dir +
                 "/r.crt -subj /CN=Recipient -days 10"),
            0);
  // SOF_Encrpyt needs a login first; before one, the operations table answers -6024.
  ASSERT_EQ(Call(kLogin).Get("retCode"), "0");
  // The certificate goes in as the whole PEM text of the file openssl wrote.
  Answer enc = Call("label=SOF_Encrpyt&Srcdata=加密的原文 123&certpem=" + testenv::ReadFile(dir + "/r.crt"));
  ASSERT_EQ(enc.Get("retCode"), "0") << enc.raw;
  EXPECT_EQ(enc.Get("retMsg"), "加密成功");
  std::string file = TempFile("enc.der", enc.Get("encData"), true);
  // -recip picks the RecipientInfo that matches r.crt; the plaintext goes to plain.txt and is
  // compared byte for byte below.
  ASSERT_EQ(Tool("openssl cms -decrypt -inform DER -in " + file + " -inkey " + dir + "/r.key -recip " +
                 dir + "/r.crt -out " + dir + "/plain.txt"),
            0);
  EXPECT_EQ(testenv::ReadFile(dir + "/plain.txt"), "加密的原文 123");
}

// Encrypted to the key's own encryption certificate, opened on the key.
TEST(OperationsInterop, EncryptedForTheKeyDecryptsOnTheKey) {
  // RSA runs first, then SM2; the RSA key stays plugged until it is pulled at the start of the SM2
  // round.
  for (bool rsa : {true, false}) {
    SCOPED_TRACE(rsa ? "RSA" : "SM2");
    if (!rsa) {
      ASSERT_EQ(softukey::Run("pull RSAOPS03"), 0);  // one key plugged at a time
    }
    ASSERT_TRUE(opsworld::SetUp(rsa ? "RSAOPS03" : "SM2OPS03", rsa));
    // The certificate the envelope is made for comes from the key itself, so the key holds the
    // matching private key.
    Answer cert = Call("label=SOF_GetCertInfoA&certType=1");
    ASSERT_EQ(cert.Get("retCode"), "0") << cert.raw;
    ASSERT_EQ(Call(kLogin).Get("retCode"), "0");
    Answer enc;
    // Up to 20 envelopes are made until one's Base64 contains none of the field keys. After 20
    // tries the last one is used as it is.
    for (int tries = 0; tries < 20; ++tries) {
      enc = Call("label=SOF_Encrpyt&Srcdata=给自己的密文&certpem=" + cert.Get("certinfo"));
      ASSERT_EQ(enc.Get("retCode"), "0") << enc.raw;
      if (!opsworld::ReadAsAnotherField(enc.Get("encData"))) break;
    }
    // As a page sends it back: PEM-like lines with literal "\n".
    std::string data = enc.Get("encData");
    std::string wrapped;
    // A literal backslash-n, not a newline, follows every 64 characters: 130 characters become 64,
    // "\n", 64, "\n", 2, "\n". The expected success shows that SOF_DecryptEx removes these before
    // decoding.
    for (size_t i = 0; i < data.size(); i += 64) wrapped += data.substr(i, 64) + "\\n";
    Answer dec = Call("label=SOF_DecryptEx&Pwd=774209&EncData=" + wrapped);
    EXPECT_EQ(dec.Get("retCode"), "0") << dec.raw;
    EXPECT_EQ(dec.Get("DecData"), "给自己的密文");
    EXPECT_EQ(dec.Names(), opsworld::Names({"retCode", "DecData", "retMsg"}));
    // The elliptic-curve route is given the unwrapped Base64.
    if (rsa) {
      // The elliptic-curve decryption is for SM2 keys only.
      Answer ecc = Call("label=SOF_ECCDecryptEx&Pwd=774209&EncData=" + data);
      EXPECT_EQ(ecc.Get("retCode"), "-6017") << ecc.raw;
    } else {
      Answer ecc = Call("label=SOF_ECCDecryptEx&Pwd=774209&EncData=" + data);
      EXPECT_EQ(ecc.Get("retCode"), "0") << ecc.raw;
      EXPECT_EQ(ecc.Get("DecData"), "给自己的密文");
      // A wrong PIN yields the same -6017 as an RSA key, so the number alone does not tell the two
      // failures apart.
      Answer wrong = Call("label=SOF_ECCDecryptEx&Pwd=000000&EncData=" + data);
      EXPECT_EQ(wrong.Get("retCode"), "-6017") << wrong.raw;
    }
  }
}

// Two seals added to the key in order come back as seal1 and seal2, each holding the exact Base64
// of the PNG file that was added.
TEST(OperationsInterop, SealsOnTheKeyComeBackInOrder) {
  ASSERT_TRUE(opsworld::SetUp("SM2OPS04"));
  std::string images[2];
  const char* args[2] = {"--company 奥瓦演示科技有限公司 --under 合同专用章", "--person 李明"};
  for (int i = 0; i < 2; ++i) {
    std::string path = testenv::TempDir() + "/seal" + std::to_string(i) + ".png";
    // seal-image draws a PNG from the arguments; both paths are quoted for the shell.
    ASSERT_EQ(Tool("'" + testenv::BinDir() + "/seal-image' " + args[i] + " --out '" + path + "'"), 0);
    // The Base64 of the file's bytes is what the service must answer, byte for byte.
    images[i] = platform::crypt::Base64Encode(testenv::ReadFile(path));
    ASSERT_EQ(softukey::Run("seal add SM2OPS04 --name 章" + std::to_string(i) + " --image '" + path + "'"), 0);
  }
  Answer seals = Call("label=SOF_GetSealData");
  ASSERT_EQ(seals.Get("retCode"), "0") << seals.raw.substr(0, 200);
  EXPECT_EQ(seals.Names(), opsworld::Names({"retCode", "KeyType", "seal1", "seal2", "sealNum", "retMsg"}));
  EXPECT_EQ(seals.Get("sealNum"), "2");
  EXPECT_EQ(seals.Get("seal1"), images[0]);
  EXPECT_EQ(seals.Get("seal2"), images[1]);
  // keyin=true makes the answer carry the key's serial as keysn; with keyin=false, the table's
  // member list has no keysn.
  Answer both = Call("label=SOF_GetCertAndSeal&certType=2&keyin=true");
  ASSERT_EQ(both.Get("retCode"), "0");
  EXPECT_EQ(both.Get("keysn"), "SM2OPS04");
  EXPECT_EQ(both.Get("seal2"), images[1]);
  // A store written by another tool that holds the first seal's handle
  // again: the component's walk would go round 1, 2, 1, 2, ... The seals
  // are listed once each.
  ASSERT_EQ(softukey::Run("seal add SM2OPS04 --name 章9 --handle 1 --image '" + testenv::TempDir() +
                          "/seal0.png'"),
            0);
  Answer again = Call("label=SOF_GetSealData");
  ASSERT_EQ(again.Get("retCode"), "0") << again.raw.substr(0, 200);
  // sealNum stays 2, and the member list still has no seal3, so the repeated handle adds no entry
  // and the walk ends.
  EXPECT_EQ(again.Get("sealNum"), "2");
  EXPECT_EQ(again.Names(), opsworld::Names({"retCode", "KeyType", "seal1", "seal2", "sealNum", "retMsg"}));
}

}  // namespace
