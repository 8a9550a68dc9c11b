/*
 * Converts PKCS#7 DER to and from PEM text through OpenSSL memory BIOs, each call creating and
 * freeing its own BIO.
 */
#include "control/cms/pkcs7_pem.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

namespace cms {

std::string Pkcs7Pem(const std::vector<uint8_t>& der) {
  BIO* bio = BIO_new(BIO_s_mem());
  std::string out;
  // An empty string comes back when the BIO or the write fails; the empty header string writes no
  // header lines.
  if (bio && PEM_write_bio(bio, PEM_STRING_PKCS7, "", der.data(), static_cast<long>(der.size())) > 0) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // The BIO's memory is copied out here because BIO_free below releases it.
    out.assign(data, static_cast<size_t>(n));
  }
  BIO_free(bio);
  return out;
}

bool Pkcs7Der(const std::string& pem, std::vector<uint8_t>& der) {
  der.clear();
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return false;
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  bool ok = false;
  // The first armoured block of type PKCS7; other blocks before it are skipped.
  while (PEM_read_bio(bio, &name, &header, &data, &length) == 1) {
    bool pkcs7 = std::string(name) == PEM_STRING_PKCS7;
    if (pkcs7) der.assign(data, data + length);
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    if (pkcs7) {
      ok = true;
      break;
    }
  }
  BIO_free(bio);
  // An armoured PKCS7 block with an empty body also yields false.
  return ok && !der.empty();
}

}  // namespace cms
