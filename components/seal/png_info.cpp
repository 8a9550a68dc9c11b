/*
 * Checks that a byte buffer is a whole PNG and works out its size without decoding any pixels.
 * InspectPng walks the chunks that follow the 8-byte signature. For each chunk it checks that the
 * declared length fits the buffer and that the stored CRC-32 matches, using a lookup table built
 * once. The first chunk must be a valid IHDR; a pHYs chunk in metres replaces the default density,
 * and IEND ends the walk. Any failure yields nullopt.
 */
#include "components/seal/png_info.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace sealstore {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Larger images are no seal: refused before anything else is looked at.
constexpr unsigned kMaxSide = 8192;

uint32_t Be32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The function-local static builds the table once, on first use, with the reflected CRC-32
// polynomial that PNG uses.
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// The CRC starts from all ones and is inverted at the end. Callers pass the chunk type and data
// together, so the length field is not included.
uint32_t Crc(const unsigned char* data, size_t size) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = CrcTable()[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Bit depths each colour type allows.
bool ValidDepth(unsigned colourType, unsigned depth) {
  switch (colourType) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

}  // namespace

std::optional<PngInfo> InspectPng(const std::vector<unsigned char>& bytes) {
  if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, 8) != 0)
    return std::nullopt;
  PngInfo info;
  // The default density is 96 dots per inch, about 3.78 pixels per millimetre, so a 378-pixel-wide
  // image comes out near 100 mm.
  double pixelsPerMmX = 96 / 25.4, pixelsPerMmY = 96 / 25.4;
  bool header = false, data = false;
  size_t at = sizeof kSignature;
  while (true) {
    // Each chunk needs at least 12 bytes: length, type and CRC. The check below keeps `at` within
    // the buffer, so this subtraction cannot wrap.
    if (bytes.size() - at < 12) return std::nullopt;
    uint32_t length = Be32(&bytes[at]);
    // Writing the test as a subtraction means a huge declared length cannot overflow `at + 12 +
    // length`.
    if (length > bytes.size() - at - 12) return std::nullopt;
    const unsigned char* type = &bytes[at + 4];
    const unsigned char* body = type + 4;
    if (Crc(type, length + 4) != Be32(body + length)) return std::nullopt;
    std::string_view name(reinterpret_cast<const char*>(type), 4);
    if (!header) {
      // IHDR must come first and hold exactly 13 bytes; any other first chunk rejects the image.
      if (name != "IHDR" || length != 13) return std::nullopt;
      info.width = Be32(body);
      info.height = Be32(body + 4);
      // In the IHDR data, byte 8 is the bit depth and byte 9 is the colour type.
      if (info.width == 0 || info.height == 0 || info.width > kMaxSide || info.height > kMaxSide ||
          !ValidDepth(body[9], body[8]))
        return std::nullopt;
      header = true;
    } else if (name == "IDAT") {
      data = true;
    } else if (name == "pHYs" && length == 9 && body[8] == 1) {
      // Pixels per metre.
      uint32_t x = Be32(body), y = Be32(body + 4);
      if (x > 0 && y > 0) {
        // For example, 11811 pixels per metre gives 11.811 per millimetre, so a 1181-pixel side is
        // about 100 mm.
        pixelsPerMmX = x / 1000.0;
        pixelsPerMmY = y / 1000.0;
      }
    } else if (name == "IEND") {
      // An IEND with no IDAT before it means there is no image data. Bytes after IEND are never
      // looked at.
      if (!data) return std::nullopt;
      break;
    }
    at += 12 + length;
  }
  info.widthMm = info.width / pixelsPerMmX;
  info.heightMm = info.height / pixelsPerMmY;
  return info;
}

}  // namespace sealstore
