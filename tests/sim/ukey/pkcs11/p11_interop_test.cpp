// The PKCS#11 face through programs and libraries we did not write: OpenSC's
// pkcs11-tool lists, logs in, reads and signs; openssl verifies what it
// signed; libp11 makes an OpenSSL key of it that signs.
#include <libp11.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <fstream>

#include "platform/paths.h"
#include "sim/crypto/gm_crypto.h"
#include "tests/sim/ukey/skf_api.h"
#include "tests/support/p11_module.h"
#include "tests/support/test_env.h"

namespace {

using p11test::Bytes;
using p11test::RunTool;
using namespace ukeytest;

// pkcs11-tool and libp11 load the module from a file path, so the shared library is named in the
// platform system folder.
std::string ModulePath() {
  return platform::paths::SystemFolder() + "/HtPkcs1120050.so";
}

// pkcs11-tool prints object IDs and takes --id in hex, so identifiers are compared and passed in
// this form.
std::string Hex(const Bytes& b) {
  return simcrypto::ToHex(b);
}

TEST(P11Interop, Pkcs11ToolListsReadsAndSignsAndOpensslVerifies) {
  InstallLibs();
  std::string serial = MakeKey(2603, "--alg rsa --cn Interop");
  // The module path is single-quoted so that a folder with spaces stays one shell argument.
  std::string tool = "pkcs11-tool --module '" + ModulePath() + "' ";
  std::string out;
  ASSERT_EQ(RunTool(tool + "--list-slots", &out), 0) << out;
  // The padding after each field name copies the tool's aligned output. A change in spacing breaks
  // these finds.
  EXPECT_NE(out.find("token label        : HaiKey"), std::string::npos) << out;
  EXPECT_NE(out.find("serial num         : " + serial), std::string::npos) << out;
  EXPECT_NE(out.find("token model        : HT3000"), std::string::npos) << out;

  ASSERT_EQ(RunTool(tool + "--login --pin 774209 --list-objects", &out), 0) << out;
  std::string id = Hex(p11test::TextId("ZERE_ECC#2"));
  EXPECT_NE(out.find("Certificate Object; type = X.509 cert"), std::string::npos) << out;
  EXPECT_NE(out.find("Private Key Object; RSA"), std::string::npos) << out;
  EXPECT_NE(out.find("ID:         " + id), std::string::npos) << out;
  EXPECT_NE(out.find("CN=Interop"), std::string::npos) << out;

  std::string dir = testenv::TempDir();
  ASSERT_EQ(RunTool(tool + "--read-object --type cert --id " + id + " -o '" + dir + "/cert.der'",
                    &out),
            0)
      << out;
  testenv::WriteFile(dir + "/data.txt", "signed through the PKCS#11 face\n");
  // SHA256-RSA-PKCS hashes inside the module. The raw file can therefore be checked with openssl
  // dgst -sha256 against the public key of the read certificate.
  ASSERT_EQ(RunTool(tool + "--login --pin 774209 --sign -m SHA256-RSA-PKCS --id " + id + " -i '" +
                        dir + "/data.txt' -o '" + dir + "/data.sig'",
                    &out),
            0)
      << out;
  ASSERT_EQ(RunTool("openssl x509 -inform der -in '" + dir + "/cert.der' -pubkey -noout -out '" +
                        dir + "/pub.pem'",
                    &out),
            0)
      << out;
  ASSERT_EQ(RunTool("openssl dgst -sha256 -verify '" + dir + "/pub.pem' -signature '" + dir +
                        "/data.sig' '" + dir + "/data.txt'",
                    &out),
            0)
      << out;
  EXPECT_NE(out.find("Verified OK"), std::string::npos);
  // A wrong PIN is refused through the tool too.
  EXPECT_NE(RunTool(tool + "--login --pin 111111 --list-objects", &out), 0);
  EXPECT_NE(out.find("CKR_PIN_INCORRECT"), std::string::npos) << out;
}

TEST(P11Interop, Libp11GivesAnOpenSslKeyThatSigns) {
  InstallLibs();
  MakeKey(2603, "--alg rsa");
  PKCS11_CTX* ctx = PKCS11_CTX_new();
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(PKCS11_CTX_load(ctx, ModulePath().c_str()), 0);
  PKCS11_SLOT* slots = nullptr;
  unsigned int nslots = 0;
  ASSERT_EQ(PKCS11_enumerate_slots(ctx, &slots, &nslots), 0);
  // PKCS11_find_token returns a slot of the list that holds a token, or null if none does.
  PKCS11_SLOT* slot = PKCS11_find_token(ctx, slots, nslots);
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(slot->token->label, "HaiKey");
  ASSERT_EQ(PKCS11_open_session(slot, 0), 0);
  ASSERT_EQ(PKCS11_login(slot, 0, "774209"), 0);
  PKCS11_KEY* keys = nullptr;
  unsigned int nkeys = 0;
  ASSERT_EQ(PKCS11_enumerate_keys(slot->token, &keys, &nkeys), 0);
  PKCS11_CERT* certs = nullptr;
  unsigned int ncerts = 0;
  ASSERT_EQ(PKCS11_enumerate_certs(slot->token, &certs, &ncerts), 0);
  // The two certificates are those of the signing pair and the encryption pair.
  ASSERT_EQ(ncerts, 2u);
  Bytes signId = p11test::TextId("ZERE_ECC#2");
  PKCS11_KEY* signKey = nullptr;
  // The public and private keys of a pair share an ID, so isPrivate picks the private one.
  for (unsigned i = 0; i < nkeys; ++i)
    if (Bytes(keys[i].id, keys[i].id + keys[i].id_len) == signId && keys[i].isPrivate)
      signKey = &keys[i];
  ASSERT_NE(signKey, nullptr);
  X509* cert = nullptr;
  for (unsigned i = 0; i < ncerts; ++i)
    if (Bytes(certs[i].id, certs[i].id + certs[i].id_len) == signId) cert = certs[i].x509;
  ASSERT_NE(cert, nullptr);

  // The EVP_PKEY hands signing back to the module through libp11. The first EVP_DigestSign with a
  // null buffer only sets sigLen.
  EVP_PKEY* key = PKCS11_get_private_key(signKey);
  ASSERT_NE(key, nullptr);
  // sizeof message counts the closing zero byte. Signing and verifying use the same length, so the
  // two agree.
  const unsigned char message[] = "signed by an OpenSSL key of libp11";
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  size_t sigLen = 0;
  ASSERT_EQ(EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key), 1);
  ASSERT_EQ(EVP_DigestSign(md, nullptr, &sigLen, message, sizeof message), 1);
  Bytes sig(sigLen);
  ASSERT_EQ(EVP_DigestSign(md, sig.data(), &sigLen, message, sizeof message), 1);
  EVP_MD_CTX_free(md);
  md = EVP_MD_CTX_new();
  ASSERT_EQ(EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, X509_get0_pubkey(cert)), 1);
  EXPECT_EQ(EVP_DigestVerify(md, sig.data(), sigLen, message, sizeof message), 1);
  EVP_MD_CTX_free(md);
  // The key and the contexts are freed before the slots are released and the module is unloaded.
  EVP_PKEY_free(key);
  PKCS11_release_all_slots(ctx, slots, nslots);
  PKCS11_CTX_unload(ctx);
  PKCS11_CTX_free(ctx);
}

}  // namespace
