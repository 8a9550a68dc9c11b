// Fuzz target for the readers of PKCS#7 text: any bytes given as PEM text
// and as DER to the armour reader, the GM/T 0010 SignedData and
// EnvelopedData readers and the PKCS#7 reading the RSA path does before it
// asks a key module, and as PEM text to the streaming envelope reader,
// without a crash, a leak or a hang.
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "control/cms/envelope_stream.h"
#include "control/cms/pkcs7_pem.h"
#include "control/cms/sm2_enveloped_data.h"
#include "control/cms/sm2_signed_data.h"

namespace {

// A recipient whose issuer and serial the seeds' enveloped data name.
X509* Recipient() {
  static X509* cert = [] {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
    X509* x = X509_new();
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Fuzz"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509_set_subject_name(x, name);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_set_pubkey(x, key);
    X509_NAME_free(name);
    EVP_PKEY_free(key);
    return x;
  }();
  return cert;
}

void ReadDer(const std::vector<uint8_t>& der) {
  std::string content, error;
  X509* first = nullptr;
  if (cms::sm2::IsSignedData(der)) {
    cms::sm2::VerifySignedData(der, [](X509* c) { return X509_get_pubkey(c); }, content, error, &first);
    X509_free(first);
  }
  if (cms::sm2::IsEnvelopedData(der)) {
    auto transport = [](const cms::sm2::Bytes& wrapped, cms::sm2::Bytes& key) {
      key.assign(16, wrapped.empty() ? 0 : wrapped[0]);
      return true;
    };
    size_t total = 0;
    cms::sm2::OpenEnvelopedData(der, Recipient(), transport, [&total](const uint8_t*, size_t n) {
      total += n;
      return total < (1u << 24);
    });
  }
  // What the RSA path reads before it asks a key module.
  const unsigned char* p = der.data();
  PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(der.size()));
  if (p7 && PKCS7_type_is_signed(p7)) {
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signers); ++i) {
      PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(signers, i);
      X509_find_by_issuer_and_serial(p7->d.sign->cert, si->issuer_and_serial->issuer,
                                     si->issuer_and_serial->serial);
    }
    if (!PKCS7_get_detached(p7)) {
      BIO* stream = PKCS7_dataInit(p7, nullptr);
      char buffer[4096];
      while (stream && BIO_read(stream, buffer, sizeof(buffer)) > 0) {
      }
      BIO_free_all(stream);
    }
  }
  PKCS7_free(p7);
}

// The streaming reader of DecryptFile: the front, then the content through
// its BIO as the cipher would read it.
void ReadStream(const std::string& text) {
  BIO* in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  if (!in) return;
  {
    cms::EnvelopeStream stream(in);
    std::vector<uint8_t> front;
    if (stream.ReadFront(front)) {
      ReadDer(front);
      BIO* content = stream.NewContentBio();
      char buffer[4096];
      while (content && BIO_read(content, buffer, sizeof(buffer)) > 0) {
      }
      BIO_free(content);
    }
  }
  BIO_free(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> der;
  if (cms::Pkcs7Der(text, der)) ReadDer(der);
  ReadStream(text);
  ReadDer(std::vector<uint8_t>(data, data + size));
  return 0;
}
