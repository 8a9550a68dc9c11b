// The user's certificate stores: adding keeps one copy, the subject search,
// deleting, the link to a certificate's key, and what is refused.
#include "platform/certstore/cert_store.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <string>

namespace {

using platform::certstore::CertStore;
using platform::certstore::Der;

// A self-signed certificate for `cn` (UTF-8), made with OpenSSL directly.
Der MakeCertificate(const std::string& cn, long serial) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("Test Org"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509_set_pubkey(x, key);
  X509_sign(x, key, EVP_sha256());
  unsigned char* out = nullptr;
  int n = i2d_X509(x, &out);
  Der der(out, out + n);
  OPENSSL_free(out);
  X509_free(x);
  EVP_PKEY_free(key);
  return der;
}

TEST(CertStore, AddsOnceFindsBySubjectAndDeletes) {
  auto store = CertStore::OpenSystemStore("MY");
  ASSERT_TRUE(store);
  Der zhang = MakeCertificate("张三", 1);
  Der zhang2 = MakeCertificate("张三丰", 2);
  Der li = MakeCertificate("Li Si", 3);
  for (const Der& d : {zhang, zhang, zhang2, li}) EXPECT_TRUE(store->Add(d));
  EXPECT_EQ(store->List().size(), 3u);  // the identical one is kept once

  struct Case {
    const char* text;
    bool found;
  } cases[] = {{"张三", true}, {"li si", true}, {"Test Org", true}, {"王五", false}};
  for (const Case& c : cases) EXPECT_EQ(store->FindBySubject(c.text).has_value(), c.found) << c.text;
  EXPECT_EQ(*store->FindBySubject("LI SI"), li);

  // As the device monitor removes an owner's: up to two of those containing the name.
  for (int i = 0; i < 2; ++i) {
    auto found = store->FindBySubject("张三");
    ASSERT_TRUE(found);
    EXPECT_TRUE(store->Delete(*found));
  }
  EXPECT_FALSE(store->FindBySubject("张三"));
  EXPECT_EQ(store->List(), std::vector<Der>{li});
}

TEST(CertStore, RefusesWhatIsNotACertificateOrCannotBeWritten) {
  auto store = CertStore::OpenSystemStore("MY");
  ASSERT_TRUE(store);
  Der junk = {0x30, 0x03, 0x02, 0x01, 0x01};
  EXPECT_FALSE(store->Add(junk));
  Der cert = MakeCertificate("Wang", 4);
  Der trailing = cert;
  trailing.push_back(0);
  EXPECT_FALSE(store->Add(trailing));
  if (geteuid() != 0) {  // root writes anywhere
    chmod(store->Folder().c_str(), 0555);
    EXPECT_FALSE(store->Add(cert));
    chmod(store->Folder().c_str(), 0755);
  }
  EXPECT_TRUE(store->List().empty());
}

// The key link travels with its certificate: set, read back, replaced,
// gone with the certificate; never for a certificate the store lacks or a
// name that would break the link's lines; a damaged link reads as none.
TEST(CertStore, KeepsTheLinkToACertificatesKey) {
  using platform::certstore::KeyProvider;
  auto store = CertStore::OpenSystemStore("MY");
  ASSERT_TRUE(store);
  Der cert = MakeCertificate("Zhao", 5);
  Der other = MakeCertificate("Qian", 6);
  KeyProvider key{"ZERE_ECC", "Some Cryptographic Service Provider", 1, 2};
  EXPECT_FALSE(store->SetKeyProvider(cert, key)) << "not in the store yet";
  ASSERT_TRUE(store->Add(cert));
  ASSERT_TRUE(store->Add(other));
  EXPECT_FALSE(store->KeyProviderOf(cert));
  ASSERT_TRUE(store->SetKeyProvider(cert, key));
  EXPECT_EQ(store->KeyProviderOf(cert), key);
  EXPECT_FALSE(store->KeyProviderOf(other));
  EXPECT_EQ(store->List().size(), 2u) << "the link file is no certificate of the list";
  key.keySpec = 1;
  ASSERT_TRUE(store->SetKeyProvider(cert, key));
  EXPECT_EQ(store->KeyProviderOf(cert)->keySpec, 1u);
  EXPECT_FALSE(store->SetKeyProvider(cert, {"a\nb", "p", 1, 1}));
  EXPECT_FALSE(store->SetKeyProvider(cert, {"a", "p\r", 1, 1}));
  EXPECT_EQ(store->KeyProviderOf(cert), key);

  std::string link = store->Folder() + "/" + [&] {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(cert.data(), cert.size(), md, &n, EVP_sha1(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < n; ++i) hex += "0123456789ABCDEF"[md[i] >> 4], hex += "0123456789ABCDEF"[md[i] & 15];
    return hex;
  }() + ".key";
  for (const char* damaged : {"only\ntwo\n", "c\np\nx\n1\n", "\np\n1\n1\n"}) {
    FILE* f = fopen(link.c_str(), "w");
    ASSERT_TRUE(f);
    fputs(damaged, f);
    fclose(f);
    EXPECT_FALSE(store->KeyProviderOf(cert)) << damaged;
  }
  ASSERT_TRUE(store->SetKeyProvider(cert, key));
  EXPECT_TRUE(store->Delete(cert));
  struct stat st;
  EXPECT_NE(stat(link.c_str(), &st), 0) << "the link goes with its certificate";
  EXPECT_TRUE(store->Add(cert));
  EXPECT_FALSE(store->KeyProviderOf(cert));
}

}  // namespace
