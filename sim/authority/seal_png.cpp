#include "sim/authority/seal_png.h"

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

bool Inked(const std::string& kind, int x, int y) {
  double cx = x - kSize / 2.0 + 0.5, cy = y - kSize / 2.0 + 0.5;
  double r = std::sqrt(cx * cx + cy * cy);
  if (kind == "company") {
    if (r >= 66 && r <= 74) return true;  // the ring
    // A five-pointed star in the middle: inside its ten-cornered outline
    // (points 36 from the centre, inner corners 14), by the even-odd rule.
    double xs[10], ys[10];
    for (int i = 0; i < 10; ++i) {
      double radius = i % 2 ? 14 : 36, angle = -M_PI / 2 + i * M_PI / 5;
      xs[i] = radius * std::cos(angle);
      ys[i] = radius * std::sin(angle);
    }
    bool inside = false;
    for (int i = 0, j = 9; i < 10; j = i++)
      if ((ys[i] > cy) != (ys[j] > cy) &&
          cx < (xs[j] - xs[i]) * (cy - ys[i]) / (ys[j] - ys[i]) + xs[i])
        inside = !inside;
    return inside;
  }
  if (kind == "legal") {
    bool frame =
        (x >= 24 && x < 136 && y >= 24 && y < 136) && !(x >= 34 && x < 126 && y >= 34 && y < 126);
    bool strokes = (x >= 76 && x < 84 && y >= 44 && y < 116) ||
                   (y >= 56 && y < 62 && x >= 48 && x < 112) ||
                   (y >= 98 && y < 104 && x >= 48 && x < 112);
    return frame || strokes;
  }
  // A signature: one flowing stroke across the picture.
  double curve = 80 + 28 * std::sin((x - 16) / 17.0) * (1 - std::fabs(cx) / 110);
  return x >= 16 && x < 144 && std::fabs(y - curve) <= 2.5;
}

}  // namespace

std::string DrawSealPng(const std::string& kind) {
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
        if (Inked(kind, x + bit, y)) byte |= static_cast<unsigned char>(0x80 >> bit);
      raw += static_cast<char>(byte);
    }
  }
  Chunk(png, "IDAT", StoredZlib(raw));
  Chunk(png, "IEND", "");
  return png;
}

std::string SealImage(const Seal& seal) {
  return seal.image.empty() ? Base64(DrawSealPng(seal.kind)) : seal.image;
}

}  // namespace authority
