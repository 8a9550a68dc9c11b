// SM2 EnvelopedData of GM/T 0010: the content encrypted with SM4-CBC under a
// fresh key, the key SM2-encrypted (GM/T 0009 SM2Cipher) for the recipient's
// certificate. Written as it streams, so a file of any size goes through in
// blocks with flat memory; read with OpenSSL's PKCS#7 types.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <functional>
#include <string>

#include "control/cms/sm2_primitives.h"

namespace cms::sm2 {

// Writes PEM-armoured EnvelopedData of exactly `plainLength` bytes to `out`.
class EnvelopeWriter {
 public:
  EnvelopeWriter() = default;
  ~EnvelopeWriter();
  EnvelopeWriter(const EnvelopeWriter&) = delete;
  EnvelopeWriter& operator=(const EnvelopeWriter&) = delete;

  // False when the recipient's key is no SM2 key or nothing can be written.
  bool Begin(X509* recipient, uint64_t plainLength, BIO* out);
  bool Update(const uint8_t* data, size_t size);
  // False when fewer or more bytes came than announced.
  bool Finish();

 private:
  bool Emit(const uint8_t* data, size_t size);

  BIO* out_ = nullptr;
  BIO* base64_ = nullptr;
  EVP_CIPHER_CTX* cipher_ = nullptr;
  uint64_t expected_ = 0;
  uint64_t seen_ = 0;
};

bool IsEnvelopedData(const Bytes& der);

// Opens the key transport of the recipient info for `cert` (SM2Cipher DER
// in, the content key out).
using KeyTransport = std::function<bool(const Bytes& sm2Cipher, Bytes& key)>;
// Receives the plain text in pieces.
using Sink = std::function<bool(const uint8_t* data, size_t size)>;

// The encrypted content of a structure read without it (EnvelopeStream):
// the bytes placed, 0 at its end, -1 when it breaks off.
using ContentSource = std::function<int(uint8_t* out, int size)>;

// 0, or -1: 1 the structure is unreadable, 2 no recipient info is for
// `cert`, 3 the key transport or the content cannot be decrypted, 4 the
// sink refused. A structure without its encrypted content takes it from
// `content`.
int OpenEnvelopedData(const Bytes& der, X509* cert, const KeyTransport& transport, const Sink& sink,
                      int* why = nullptr, const ContentSource& content = nullptr);

}  // namespace cms::sm2
