/*
 * Reads and writes one seal store slot: a 24-byte big-endian header (an eight-byte mark, version,
 * generation, record count and record length), then the packed seal records, then a SHA-256 digest
 * over the header and records. ParseSlot checks the size, mark, version and digest before a Cursor
 * walks the records, and no step of that walk may pass the end of the records. BuildSlot writes
 * the same fields in the same order, so its output parses back. PngSize is separate: it takes a
 * PNG's pixel size and density from its IHDR and pHYs chunks.
 */
#include "sim/ukey/tool/seal_slots.h"

#include <openssl/sha.h>

#include <cstring>

namespace ukey::tool::seals {
namespace {

// Only the first eight bytes are compared or written; the terminating zero is never part of a
// slot.
const char kMagic[] = "ORVASEAL";
constexpr size_t kHead = 24;
constexpr size_t kTail = SHA256_DIGEST_LENGTH;
// Slots over 1 MiB are refused before any header field is read.
constexpr size_t kLargest = 1u << 20;

// Reads up to four bytes as a big-endian number; for example, bytes 01 02 with bytes=2 give 0x0102
// = 258.
uint32_t ReadBe(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Appends the low `bytes` bytes of v, most significant first, which is the inverse of ReadBe.
void WriteBe(Bytes& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i)
    out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}

// A cursor over the records that refuses to step past the end.
struct Cursor {
  const Bytes& data;
  size_t pos;
  size_t end;
  // pos never exceeds end, because every step calls Need first, so this subtraction cannot wrap.
  bool Need(size_t n) const { return end - pos >= n; }
  bool Number(uint32_t& v, int bytes) {
    if (!Need(static_cast<size_t>(bytes))) return false;
    v = ReadBe(&data[pos], bytes);
    pos += static_cast<size_t>(bytes);
    return true;
  }
  bool Text(std::string& s) {
    uint32_t n = 0;
    // A text carries a 2-byte length and may hold at most 1024 bytes.
    if (!Number(n, 2) || n > 1024 || !Need(n)) return false;
    s.assign(reinterpret_cast<const char*>(&data[pos]), n);
    pos += n;
    return true;
  }
  bool Blob(Bytes& b) {
    uint32_t n = 0;
    // A PNG blob carries a 4-byte length and may hold at most 512 KiB.
    if (!Number(n, 4) || n > 512 * 1024 || !Need(n)) return false;
    b.assign(data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + n));
    pos += n;
    return true;
  }
};

}  // namespace

bool ParseSlot(const Bytes& file, SealBook& book, std::string& why) {
  // The book is cleared first so old seals never mix in. If parsing fails partway, the generation
  // and the seals read so far remain, so callers must check the result before using book.
  book.seals.clear();
  if (file.size() < kHead + kTail || file.size() > kLargest) {
    why = "size " + std::to_string(file.size()) + " is no store";
    return false;
  }
  if (std::memcmp(file.data(), kMagic, 8) != 0) {
    why = "no ORVASEAL mark";
    return false;
  }
  // Bytes 10 and 11 are not read; BuildSlot writes them as zero.
  uint32_t version = ReadBe(&file[8], 2);
  book.generation = ReadBe(&file[12], 4);
  uint32_t count = ReadBe(&file[16], 4);
  uint32_t length = ReadBe(&file[20], 4);
  if (version != 1) {
    why = "format version " + std::to_string(version);
    return false;
  }
  // The size is already at least kHead + kTail, so this subtraction cannot wrap. The bound also
  // keeps the digest read below inside the file.
  if (count > 1000 || length > file.size() - kHead - kTail) {
    why = "the header promises more than the file holds";
    return false;
  }
  unsigned char digest[kTail];
  // The digest covers the header and records only, so the stored digest starts at kHead + length.
  SHA256(file.data(), kHead + length, digest);
  if (std::memcmp(digest, &file[kHead + length], kTail) != 0) {
    why = "the digest does not match";
    return false;
  }
  Cursor c{file, kHead, kHead + length};
  for (uint32_t i = 0; i < count; ++i) {
    SealEntry e;
    // Each record holds handle, kind, width and height (4 bytes each), then name, number and unit,
    // then the PNG. For example, empty texts and a 100-byte PNG take 16 + 6 + 4 + 100 = 126 bytes.
    // The handle must fit in 31 bits.
    bool ok = c.Number(e.handle, 4) && c.Number(e.kind, 4) && c.Number(e.widthCentiMm, 4) &&
              c.Number(e.heightCentiMm, 4) && c.Text(e.name) && c.Text(e.number) &&
              c.Text(e.unit) && c.Blob(e.png) && e.handle <= 0x7FFFFFFF;
    if (!ok) {
      why = "seal " + std::to_string(i + 1) + " is cut short";
      return false;
    }
    book.seals.push_back(std::move(e));
  }
  // Every byte counted by the header's length must belong to some seal.
  if (c.pos != c.end) {
    why = "bytes left over after the seals";
    return false;
  }
  return true;
}

Bytes BuildSlot(const SealBook& book) {
  Bytes records;
  for (const SealEntry& e : book.seals) {
    WriteBe(records, e.handle, 4);
    WriteBe(records, e.kind, 4);
    WriteBe(records, e.widthCentiMm, 4);
    WriteBe(records, e.heightCentiMm, 4);
    for (const std::string* s : {&e.name, &e.number, &e.unit}) {
      WriteBe(records, static_cast<uint32_t>(s->size()), 2);
      records.insert(records.end(), s->begin(), s->end());
    }
    WriteBe(records, static_cast<uint32_t>(e.png.size()), 4);
    records.insert(records.end(), e.png.begin(), e.png.end());
  }
  // The header fields land at ParseSlot's offsets: version 1 at 8, two zero bytes, then
  // generation, count and record length at 12, 16 and 20.
  Bytes out(kMagic, kMagic + 8);
  WriteBe(out, 1, 2);
  WriteBe(out, 0, 2);
  WriteBe(out, book.generation, 4);
  WriteBe(out, static_cast<uint32_t>(book.seals.size()), 4);
  WriteBe(out, static_cast<uint32_t>(records.size()), 4);
  out.insert(out.end(), records.begin(), records.end());
  unsigned char digest[kTail];
  SHA256(out.data(), out.size(), digest);
  out.insert(out.end(), digest, digest + kTail);
  return out;
}

bool PngSize(const Bytes& png, uint32_t& width, uint32_t& height, double& dotsPerMm) {
  // The first chunk must be IHDR, with its type at offset 12 and width and height at 16 and 20.
  // The 33 bytes cover the signature plus the whole IHDR chunk (8 + 4 + 4 + 13 + 4).
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (png.size() < 33 || std::memcmp(png.data(), sig, 8) != 0 ||
      std::memcmp(&png[12], "IHDR", 4) != 0)
    return false;
  width = ReadBe(&png[16], 4);
  height = ReadBe(&png[20], 4);
  // Without a usable pHYs chunk the density stays at 96 dots per inch, about 3.78 dots per mm.
  dotsPerMm = 96 / 25.4;
  // pHYs, when present, follows the header among the first chunks.
  for (size_t at = 33; at + 12 <= png.size();) {
    uint32_t len = ReadBe(&png[at], 4);
    // A chunk is length, type, data and CRC, 12 + len bytes in all. A length that runs past the
    // end stops the scan.
    if (len > png.size() - at - 12) break;
    // Unit 1 means pixels per metre, so x = 11811 gives 11.811 dots per mm. Only the x density is
    // used, and a zero keeps the default.
    if (std::memcmp(&png[at + 4], "pHYs", 4) == 0 && len == 9 && png[at + 16] == 1) {
      uint32_t x = ReadBe(&png[at + 8], 4);
      if (x) dotsPerMm = x / 1000.0;
    }
    // The scan stops at the first image data chunk.
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) break;
    at += 12 + len;
  }
  return width > 0 && height > 0;
}

}  // namespace ukey::tool::seals
