/*
 * Reads enveloped data out of PEM text as it arrives. Fill pulls lines from the BIO, waits for the
 * PKCS7 begin line and Base64-decodes each later line into buffer_. Byte, Take, Header and Element
 * parse DER or BER on top of that, and each byte taken advances position_. ReadFront must run
 * first: it walks the leading elements, keeps the small ones and rebuilds them around a missing
 * content. It then leaves the stream at the encrypted content, with contentLeft_ or a first frame
 * set. ReadContent, called directly or through the BIO from NewContentBio, then hands that content
 * out.
 */
#include "control/cms/envelope_stream.h"

#include <cstring>
#include <string>

#include "control/cms/gm_asn1.h"

namespace cms {

namespace {

// The small parts (recipients, algorithm) never come near this; anything
// bigger is not an envelope of ours to hold in memory.
constexpr uint64_t kMaxElement = 1 << 20;
// Bounds Element's recursion through nested indefinite elements and the number of open frames of a
// constructed content.
constexpr int kMaxDepth = 32;

using gm::Append;

// Gives the content under a definite-length header; e.g. tag 0x30 over three bytes gives 30 03 and
// then those bytes.
std::vector<uint8_t> Wrap(uint8_t tag, const std::vector<uint8_t>& content) {
  std::vector<uint8_t> out = gm::DerHeader(tag, content.size());
  Append(out, content);
  return out;
}

// The stream comes from the data pointer that NewContentBio sets; without it the read reports -1.
int ReadContentBio(BIO* bio, char* out, int size) {
  auto* stream = static_cast<EnvelopeStream*>(BIO_get_data(bio));
  return stream ? stream->ReadContent(reinterpret_cast<uint8_t*>(out), size) : -1;
}

// Only a flush reports success, so a BIO chained on top can flush; any other control gives 0.
long ContentBioCtrl(BIO*, int cmd, long, void*) {
  return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

// BIO_read refuses a BIO that is not marked initialised, and this one needs no other setup.
int ContentBioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* ContentBioMethod() {
  // Built once on first use and shared by every stream; a null method makes NewContentBio return
  // null.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "encrypted content");
    if (m) {
      BIO_meth_set_read(m, ReadContentBio);
      BIO_meth_set_ctrl(m, ContentBioCtrl);
      BIO_meth_set_create(m, ContentBioCreate);
    }
    return m;
  }();
  return method;
}

}  // namespace

// Without a decoder context, Fill marks the stream broken at the first Base64 line, so a failed
// allocation shows as a read error.
EnvelopeStream::EnvelopeStream(BIO* pem) : pem_(pem), decoder_(EVP_ENCODE_CTX_new()) {
  if (decoder_) EVP_DecodeInit(decoder_);
}

EnvelopeStream::~EnvelopeStream() {
  EVP_ENCODE_CTX_free(decoder_);
}

// More DER bytes: the next lines of the block's Base64.
bool EnvelopeStream::Fill() {
  static const char kBegin[] = "-----BEGIN PKCS7-----";
  static const char kEnd[] = "-----END PKCS7-----";
  char line[1024];
  // Several lines may be read per call: lines before the block and the begin line give no bytes,
  // and neither does a line too short to finish a Base64 group.
  while (!textDone_ && at_ >= buffer_.size()) {
    int n = BIO_gets(pem_, line, sizeof(line));
    if (n <= 0) {
      textDone_ = true;
      break;
    }
    std::string text(line, static_cast<size_t>(n));
    bool lineStart = atLineStart_;
    // Lines longer than the 1024-byte buffer come back in pieces. Only a piece that follows a line
    // break counts as a line start for the markers.
    atLineStart_ = text.back() == '\n';
    // Trailing CR and LF are dropped for the comparison; e.g. "-----END PKCS7-----\r\n" matches
    // kEnd.
    std::string bare = text.substr(0, text.find_last_not_of("\r\n") + 1);
    if (!inBlock_) {
      // Anything before the PKCS7 block (other blocks too) is passed over.
      if (lineStart && bare == kBegin) inBlock_ = true;
      continue;
    }
    if (lineStart && bare == kEnd) {
      textDone_ = true;
      break;
    }
    // The decoder keeps up to a line's worth between calls.
    buffer_.resize(text.size() + 96);
    at_ = 0;
    int out = 0;
    // After a decode error, Byte and ReadContent fail for good because broken_ stays set.
    if (!decoder_ || EVP_DecodeUpdate(decoder_, buffer_.data(), &out,
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size())) < 0) {
      broken_ = true;
      buffer_.clear();
      return false;
    }
    // Shrinks to what the decoder gave; zero bytes leaves buffer_ empty and the loop reads on.
    buffer_.resize(static_cast<size_t>(out));
  }
  if (at_ < buffer_.size()) return true;
  // Runs once, since decoder_ is freed and nulled afterwards; later calls with an empty buffer
  // just report no bytes.
  if (inBlock_ && decoder_) {
    // What the decoder still holds once the block ended.
    buffer_.resize(64);
    at_ = 0;
    int out = 0;
    // Base64 that does not end cleanly marks the stream broken, and nothing of the final piece is
    // kept.
    if (EVP_DecodeFinal(decoder_, buffer_.data(), &out) < 0) {
      broken_ = true;
      out = 0;
    }
    buffer_.resize(static_cast<size_t>(out));
    EVP_ENCODE_CTX_free(decoder_);
    decoder_ = nullptr;
  }
  return at_ < buffer_.size();
}

// Every byte the parser takes passes through here, so position_ is what the frame ends are
// compared against.
bool EnvelopeStream::Byte(uint8_t& b) {
  if (broken_ || (at_ >= buffer_.size() && !Fill())) return false;
  b = buffer_[at_++];
  ++position_;
  return true;
}

bool EnvelopeStream::Take(uint64_t n, std::vector<uint8_t>* out) {
  for (uint64_t i = 0; i < n; ++i) {
    uint8_t b;
    if (!Byte(b)) return false;
    if (out) out->push_back(b);
  }
  return true;
}

bool EnvelopeStream::Header(uint8_t& tag, bool& indefinite, uint64_t& length,
                            std::vector<uint8_t>* raw) {
  uint8_t first;
  if (!Byte(tag) || (tag & 0x1f) == 0x1f || !Byte(first)) return false;  // no high tag numbers here
  if (raw) {
    raw->push_back(tag);
    raw->push_back(first);
  }
  // A first length octet of 0x80 opens an indefinite length, which is closed later by the octets
  // 00 00.
  indefinite = first == 0x80;
  length = 0;
  if (indefinite) return (tag & 0x20) != 0;  // only constructed ones may be indefinite
  // Short form: e.g. 0x05 gives length 5.
  if (first < 0x80) {
    length = first;
    return true;
  }
  // Long form: the low seven bits count the length octets; e.g. 82 01 00 gives 256. More than
  // eight octets could not fit in uint64_t.
  int count = first & 0x7f;
  if (count > 8) return false;
  for (int i = 0; i < count; ++i) {
    uint8_t b;
    if (!Byte(b)) return false;
    if (raw) raw->push_back(b);
    length = (length << 8) | b;
  }
  return true;
}

// A whole element of tag `wantedTag` (0: any), its encoding as it came.
bool EnvelopeStream::Element(uint8_t wantedTag, std::vector<uint8_t>& out, int depth) {
  uint8_t tag;
  bool indefinite;
  uint64_t length;
  // A wantedTag of 0 accepts any tag; depth rises by one for each nested indefinite element.
  if (depth > kMaxDepth || !Header(tag, indefinite, length, &out) ||
      (wantedTag && tag != wantedTag))
    return false;
  // The element's length is checked alone first, which keeps the sum in the second check from
  // overflowing. Both checks run before any content is read into memory.
  if (!indefinite) return length <= kMaxElement && out.size() + length <= kMaxElement && Take(length, &out);
  // Indefinite: elements up to the end-of-contents octets.
  for (;;) {
    if (out.size() > kMaxElement) return false;
    size_t start = out.size();
    if (!Element(0, out, depth + 1)) return false;
    // A nested element of exactly the two bytes 00 00 is the end-of-contents marker; it closes the
    // element and stays in out.
    if (out.size() - start == 2 && out[start] == 0 && out[start + 1] == 0) return true;
  }
}

bool EnvelopeStream::ReadFront(std::vector<uint8_t>& der) {
  der.clear();
  uint8_t tag;
  bool indefinite;
  uint64_t length;
  std::vector<uint8_t> type, version, recipients, contentType, algorithm;
  // The expected order is: outer SEQUENCE, type OID, [0], EnvelopedData SEQUENCE, version INTEGER,
  // recipients SET, EncryptedContentInfo SEQUENCE, content type OID, algorithm SEQUENCE, then the
  // content's header. Container headers are read without keeping their lengths, so definite and
  // indefinite forms both pass.
  if (!Header(tag, indefinite, length, nullptr) || tag != 0x30 || !Element(0x06, type) ||
      !Header(tag, indefinite, length, nullptr) || tag != 0xA0 ||
      !Header(tag, indefinite, length, nullptr) || tag != 0x30 || !Element(0x02, version) ||
      !Element(0x31, recipients) || !Header(tag, indefinite, length, nullptr) || tag != 0x30 ||
      !Element(0x06, contentType) || !Element(0x30, algorithm) ||
      !Header(tag, indefinite, length, nullptr))
    return false;
  // A primitive [0] holds the content directly, while a constructed [0] holds OCTET STRING pieces
  // tracked as frames.
  if (tag == 0x80 && !indefinite) {
    contentLeft_ = length;
  } else if (tag == 0xA0) {
    constructed_ = true;
    // The end is position_ just after the header plus the length; an indefinite frame never uses
    // it.
    frames_.push_back({indefinite, position_ + length});
  } else {
    return false;
  }
  // Rebuilds from the inside out, with definite-length containers and no content. The kept
  // elements keep their encoding as read.
  std::vector<uint8_t> eci = contentType;
  Append(eci, algorithm);
  std::vector<uint8_t> env = version;
  Append(env, recipients);
  Append(env, Wrap(0x30, eci));
  std::vector<uint8_t> info = type;
  Append(info, Wrap(0xA0, Wrap(0x30, env)));
  der = Wrap(0x30, info);
  return true;
}

// The result is short only at the end of the content. The call returns -1 on a break, even after
// some bytes were copied into out.
int EnvelopeStream::ReadContent(uint8_t* out, int size) {
  int given = 0;
  while (given < size) {
    if (contentLeft_ == 0) {
      // A primitive content that is used up, or a constructed one whose frames are all closed, has
      // ended.
      if (!constructed_ || frames_.empty()) break;
      // The next piece of a constructed content.
      Frame& top = frames_.back();
      if (!top.indefinite && position_ >= top.end) {
        // Going past a definite end means a piece overran its parent.
        if (position_ > top.end) return -1;
        frames_.pop_back();
        continue;
      }
      uint8_t tag;
      bool indefinite;
      uint64_t length;
      if (!Header(tag, indefinite, length, nullptr)) return -1;
      if (tag == 0x00) {
        // End-of-contents octets may close only an indefinite frame, and only with length zero.
        if (!top.indefinite || length != 0) return -1;
        frames_.pop_back();
      } else if (tag == 0x04 && !indefinite) {
        contentLeft_ = length;
      } else if (tag == 0x24 && frames_.size() < kMaxDepth) {
        frames_.push_back({indefinite, position_ + length});
      } else {
        return -1;
      }
      continue;
    }
    // Copies straight from the decoded buffer instead of going through Byte, so position_ is
    // advanced here by hand.
    if (broken_ || (at_ >= buffer_.size() && !Fill())) return -1;
    size_t n = buffer_.size() - at_;
    if (n > contentLeft_) n = static_cast<size_t>(contentLeft_);
    if (n > static_cast<size_t>(size - given)) n = static_cast<size_t>(size - given);
    std::memcpy(out + given, buffer_.data() + at_, n);
    at_ += n;
    position_ += n;
    contentLeft_ -= n;
    given += static_cast<int>(n);
  }
  return given;
}

// Each call makes a new BIO over the same stream, so reads through several BIOs share one
// position.
BIO* EnvelopeStream::NewContentBio() {
  const BIO_METHOD* method = ContentBioMethod();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (bio) BIO_set_data(bio, this);
  return bio;
}

}  // namespace cms
