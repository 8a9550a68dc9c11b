// Enveloped data read as it streams: the PEM armour and the Base64 undone
// block by block, the structure in front of the encrypted content kept (it
// is small: the recipients and the content algorithm), the encrypted content
// handed out piece by piece. A file of any size opens with flat memory.
// PKCS#7 and GM/T 0010 envelopes share the layout
//   ContentInfo { type, [0] EnvelopedData { version, recipientInfos,
//     EncryptedContentInfo { contentType, algorithm, [0] encryptedContent } } }
// in DER or BER (indefinite lengths, the content in OCTET STRING pieces).
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace cms {

class EnvelopeStream {
 public:
  // `pem` (not owned): the text, the first PKCS7 block of it is read.
  explicit EnvelopeStream(BIO* pem);
  ~EnvelopeStream();
  EnvelopeStream(const EnvelopeStream&) = delete;
  EnvelopeStream& operator=(const EnvelopeStream&) = delete;

  // The structure without its encrypted content (which its syntax allows
  // to be absent), as DER; false when the text holds no PKCS7 block of that
  // layout.
  bool ReadFront(std::vector<uint8_t>& der);
  // The next bytes of encrypted content: their count, 0 at its end, -1 when
  // the text breaks off or the encoding is broken.
  int ReadContent(uint8_t* out, int size);
  // A BIO over ReadContent (free it with BIO_free; this stream outlives it).
  BIO* NewContentBio();

 private:
  struct Frame {
    bool indefinite;
    uint64_t end;  // position after the frame's content, when definite
  };
  bool Fill();
  bool Byte(uint8_t& b);
  bool Take(uint64_t n, std::vector<uint8_t>* out);
  bool Header(uint8_t& tag, bool& indefinite, uint64_t& length, std::vector<uint8_t>* raw);
  bool Element(uint8_t wantedTag, std::vector<uint8_t>& out, int depth = 0);

  BIO* pem_;
  EVP_ENCODE_CTX* decoder_ = nullptr;
  bool inBlock_ = false;
  bool textDone_ = false;
  bool atLineStart_ = true;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0;
  uint64_t position_ = 0;  // DER bytes taken so far
  // Encrypted content: a primitive one (`contentLeft`), or the frames of a
  // constructed one and what is left of its current piece.
  bool constructed_ = false;
  uint64_t contentLeft_ = 0;
  std::vector<Frame> frames_;
  bool broken_ = false;
};

}  // namespace cms
