#include "sim/authority/seal_png.h"

#include <map>
#include <mutex>

#include "sim/seal_image/seal_image.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/authority/calls.h"
#include "sim/authority/text_util.h"

namespace authority {
namespace {

constexpr int kSize = 160;

uint32_t Crc32(const std::string& bytes) {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void Put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void Chunk(std::string& png, const char* type, const std::string& data) {
  Put32(png, static_cast<uint32_t>(data.size()));
  std::string typed = std::string(type) + data;
  png += typed;
  Put32(png, Crc32(typed));
}

// zlib stream of stored (uncompressed) deflate blocks: no compression
// library is needed for a picture this small.
std::string StoredZlib(const std::string& raw) {
  std::string out = "\x78\x01";
  size_t at = 0;
  do {
    size_t n = std::min<size_t>(65535, raw.size() - at);
    bool last = at + n == raw.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32(out, (b << 16) | a);
  return out;
}

// A signature: one flowing stroke across the picture.
bool Inked(int x, int y) {
  double cx = x - kSize / 2.0 + 0.5;
  double curve = 80 + 28 * std::sin((x - 16) / 17.0) * (1 - std::fabs(cx) / 110);
  return x >= 16 && x < 144 && std::fabs(y - curve) <= 2.5;
}

}  // namespace

std::string DrawSignaturePng() {
  std::string png = "\x89PNG\r\n\x1A\n";
  std::string header;
  Put32(header, kSize);
  Put32(header, kSize);
  header +=
      std::string("\x01\x03\x00\x00\x00", 5);  // 1 bit, palette, deflate, no filter, no interlace
  Chunk(png, "IHDR", header);
  Chunk(png, "PLTE", std::string("\xFF\xFF\xFF\xD4\x1F\x26", 6));  // ground, seal red
  Chunk(png, "tRNS", std::string("\x00", 1));                      // the ground is transparent
  std::string raw;
  for (int y = 0; y < kSize; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < kSize; x += 8) {
      unsigned char byte = 0;
      for (int bit = 0; bit < 8; ++bit)
        if (Inked(x + bit, y)) byte |= static_cast<unsigned char>(0x80 >> bit);
      raw += static_cast<char>(byte);
    }
  }
  Chunk(png, "IDAT", StoredZlib(raw));
  Chunk(png, "IEND", "");
  return png;
}

namespace {

// The CN of a subject "C=CN,O=...,CN=张三"; empty when it has none.
std::string CommonName(const std::string& subject) {
  size_t at = subject.find("CN=");
  while (at != std::string::npos && at > 0 && subject[at - 1] != ',' && subject[at - 1] != ' ')
    at = subject.find("CN=", at + 1);
  if (at == std::string::npos) return {};
  size_t end = subject.find(',', at);
  return subject.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
}

}  // namespace

std::string SealImage(const Seal& seal, const Holder& holder) {
  if (!seal.image.empty()) return seal.image;
  // Stamps come from the simulated world's seal image maker, which paints
  // with Qt: one drawing at a time, each kind and name drawn once.
  static std::mutex mutex;
  static std::map<std::string, std::string> drawn;
  std::lock_guard<std::mutex> lock(mutex);
  std::string person = CommonName(holder.subject);
  std::string& image = drawn[seal.kind + "\n" + seal.name + "\n" + person];
  if (image.empty()) {
    sealimage::Bytes png;
    if (seal.kind == "company")
      png = sealimage::CompanySeal(seal.name, "");
    else if (seal.kind == "legal")
      png = sealimage::PersonalSeal(person.empty() ? "法人" : person);
    std::string bytes = png.empty() ? DrawSignaturePng() : std::string(png.begin(), png.end());
    image = Base64(bytes);
  }
  return image;
}

}  // namespace authority
