/*
 * Serialises single seals and whole store slots as big-endian fields, and reads them back through
 * Reader, a bounds-checked cursor. A slot has a 24-byte header: magic, version, zero flags,
 * generation, seal count and payload length. The seals follow, then a SHA-256 digest over header
 * and payload. DecodeSlot checks the bounds and the digest before reading any seal, and the
 * payload must be used up exactly. SlotCapacity rounds file sizes up to the growth step.
 */
#include "components/seal/seal_format.h"

#include <openssl/evp.h>

#include <cstring>

namespace sealstore {
namespace {

constexpr char kMagic[8] = {'O', 'R', 'V', 'A', 'S', 'E', 'A', 'L'};

void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}

void Put32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<unsigned char>(v >> shift));
}

// Texts longer than kMaxTextBytes are cut to that many bytes, so everything written passes the
// same limit in Text() when read back. The length always fits the 16-bit field.
void PutText(Bytes& out, const std::string& text) {
  size_t n = std::min(text.size(), kMaxTextBytes);
  Put16(out, static_cast<uint32_t>(n));
  out.insert(out.end(), text.begin(), text.begin() + static_cast<long>(n));
}

// Reads forward through a byte range; once anything is out of range it
// stays failed, so a caller checks once at the end.
class Reader {
 public:
  Reader(const unsigned char* data, size_t size) : p_(data), left_(size) {}
  bool ok() const { return ok_; }
  size_t left() const { return left_; }
  uint32_t U16() {
    // The high byte is read in its own statement because the two Byte() calls in one expression
    // would have no guaranteed order.
    uint32_t high = Byte();
    return high << 8 | Byte();
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  bool Raw(size_t n, const unsigned char*& at) {
    // `return ok_ = false` marks the reader failed and returns false in one step. On success the
    // pointer points into the caller's buffer and nothing is copied.
    if (!ok_ || n > left_) return ok_ = false;
    at = p_;
    p_ += n;
    left_ -= n;
    return true;
  }
  std::string Text() {
    uint32_t n = U16();
    const unsigned char* at = nullptr;
    // The length is checked against the text limit before any bytes are taken.
    if (n > kMaxTextBytes || !Raw(n, at)) {
      ok_ = false;
      return {};
    }
    return std::string(reinterpret_cast<const char*>(at), n);
  }

 private:
  // Once the reader has failed, every read returns 0, so decoding runs to the end and the caller
  // checks ok() once.
  uint32_t Byte() {
    if (!ok_ || left_ == 0) {
      ok_ = false;
      return 0;
    }
    --left_;
    return *p_++;
  }
  const unsigned char* p_;
  size_t left_;
  bool ok_ = true;
};

// The field order here must match ReadSeal exactly.
void AppendSeal(Bytes& out, const Seal& s) {
  Put32(out, s.handle);
  Put32(out, s.kind);
  Put32(out, s.widthCentiMm);
  Put32(out, s.heightCentiMm);
  PutText(out, s.name);
  PutText(out, s.number);
  PutText(out, s.unit);
  Put32(out, static_cast<uint32_t>(s.image.size()));
  out.insert(out.end(), s.image.begin(), s.image.end());
}

bool ReadSeal(Reader& r, Seal& s) {
  s.handle = r.U32();
  s.kind = r.U32();
  s.widthCentiMm = r.U32();
  s.heightCentiMm = r.U32();
  s.name = r.Text();
  s.number = r.Text();
  s.unit = r.Text();
  uint32_t n = r.U32();
  const unsigned char* at = nullptr;
  // The handle must fit 31 bits, and the image length is checked before Raw takes the bytes.
  if (!r.ok() || s.handle > 0x7FFFFFFFu || n > kMaxImageBytes || !r.Raw(n, at)) return false;
  s.image.assign(at, at + n);
  return true;
}

bool Sha256(const unsigned char* data, size_t size, unsigned char out[kDigestSize]) {
  unsigned int length = 0;
  // The call succeeds only when OpenSSL reports success and the digest is exactly 32 bytes.
  return EVP_Digest(data, size, out, &length, EVP_sha256(), nullptr) == 1 && length == kDigestSize;
}

}  // namespace

Bytes EncodeSeal(const Seal& seal) {
  Bytes out;
  AppendSeal(out, seal);
  return out;
}

std::optional<Seal> DecodeSeal(const Bytes& bytes) {
  Reader r(bytes.data(), bytes.size());
  Seal s;
  // The buffer must hold exactly one seal, with no bytes left over.
  if (bytes.size() > kMaxSlotBytes || !ReadSeal(r, s) || r.left() != 0) return std::nullopt;
  return s;
}

Bytes EncodeSlot(const Store& store) {
  Bytes payload;
  for (const Seal& s : store.seals) AppendSeal(payload, s);
  Bytes out(kMagic, kMagic + sizeof kMagic);
  Put16(out, kFormatVersion);
  Put16(out, 0);
  Put32(out, store.generation);
  Put32(out, static_cast<uint32_t>(store.seals.size()));
  Put32(out, static_cast<uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  unsigned char digest[kDigestSize];
  // If the digest fails, the result is an empty vector; WriteStore then returns kStoreTooLarge.
  if (!Sha256(out.data(), out.size(), digest)) return {};
  out.insert(out.end(), digest, digest + kDigestSize);
  return out;
}

std::optional<Store> DecodeSlot(const Bytes& bytes) {
  if (bytes.size() < kHeaderSize + kDigestSize || bytes.size() > kMaxSlotBytes ||
      std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return std::nullopt;
  // This reader covers only the 16 header bytes after the magic.
  Reader head(bytes.data() + sizeof kMagic, kHeaderSize - sizeof kMagic);
  uint32_t version = head.U16();
  head.U16();  // flags, none defined
  Store store;
  store.generation = head.U32();
  uint32_t count = head.U32();
  uint32_t length = head.U32();
  // The check leaves room for the digest after the payload. The size was already checked to be at
  // least 56, so the subtraction cannot wrap.
  if (!head.ok() || version != kFormatVersion || count > kMaxSeals ||
      length > bytes.size() - kHeaderSize - kDigestSize)
    return std::nullopt;
  unsigned char digest[kDigestSize];
  // The digest is read right after the payload, not at the end of the file, so the padding of a
  // grown slot file is ignored.
  if (!Sha256(bytes.data(), kHeaderSize + length, digest) ||
      std::memcmp(digest, bytes.data() + kHeaderSize + length, kDigestSize) != 0)
    return std::nullopt;
  Reader r(bytes.data() + kHeaderSize, length);
  for (uint32_t i = 0; i < count; ++i) {
    Seal s;
    if (!ReadSeal(r, s)) return std::nullopt;
    store.seals.push_back(std::move(s));
  }
  // The payload must end exactly after `count` seals.
  if (r.left() != 0) return std::nullopt;
  return store;
}

size_t SlotCapacity(size_t needed) {
  // The size rounds up to a multiple of 4096: 5000 gives 8192, 4096 stays 4096, and 0 gives 0.
  return (needed + kSlotGrain - 1) / kSlotGrain * kSlotGrain;
}

}  // namespace sealstore
