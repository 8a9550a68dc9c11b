// Draws the updater's animated picture, config/progress.gif: twelve dots on
// a ring, the lit one going round, as a looping GIF89a. Written by the build
// so the install data carries a real picture of our own.
//
//   make_progress_gif OUTPUT.gif
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 64;
constexpr int kDots = 12;
constexpr int kFrames = 12;

// Palette: 0 background, 1..4 from faint to full blue.
const uint8_t kPalette[][3] = {
    {0xF4, 0xF8, 0xFC}, {0xD4, 0xE2, 0xF2}, {0xA8, 0xC6, 0xEA}, {0x5E, 0x98, 0xDE}, {0x1E, 0x6F, 0xD0},
};

std::vector<uint8_t> Frame(int lit) {
  std::vector<uint8_t> pixels(kSize * kSize, 0);
  const double pi = std::acos(-1.0);
  for (int d = 0; d < kDots; ++d) {
    int age = (lit - d + kDots) % kDots;  // 0: the lit dot, then its tail
    uint8_t shade = age == 0 ? 4 : age == 1 ? 3 : age == 2 ? 2 : 1;
    double angle = 2 * pi * d / kDots - pi / 2;
    double cx = kSize / 2.0 + 22 * std::cos(angle);
    double cy = kSize / 2.0 + 22 * std::sin(angle);
    double radius = age == 0 ? 5.0 : 4.0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= radius * radius)
          pixels[y * kSize + x] = shade;
  }
  return pixels;
}

// LZW with 9-bit codes only: a clear code before the table would need a
// tenth bit, so every code stays a literal (valid, if not small).
std::vector<uint8_t> Lzw(const std::vector<uint8_t>& pixels) {
  const int clear = 256, end = 257;
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](int code) {
    bits |= static_cast<uint32_t>(code) << count;
    count += 9;
    while (count >= 8) {
      out.push_back(static_cast<uint8_t>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  };
  int sinceClear = 0;
  put(clear);
  for (uint8_t p : pixels) {
    if (sinceClear == 254) {
      put(clear);
      sinceClear = 0;
    }
    put(p);
    ++sinceClear;
  }
  put(end);
  if (count > 0) out.push_back(static_cast<uint8_t>(bits & 0xFF));
  return out;
}

void Word(std::vector<uint8_t>& o, int v) {
  o.push_back(static_cast<uint8_t>(v & 0xFF));
  o.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage = "usage: make_progress_gif OUTPUT.gif\n";
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(usage, stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    if (argc == 2) std::fprintf(stderr, "make_progress_gif: unknown option %s\n", argv[1]);
    std::fputs(usage, stderr);
    return 2;
  }
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
  Word(g, kSize);
  Word(g, kSize);
  g.push_back(0xF7);  // global table of 256 entries, 8 bits of colour
  g.push_back(0);
  g.push_back(0);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) g.push_back(i < 5 ? kPalette[i][c] : 0);
  // Loop for ever.
  const uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E',
                          '2',  '.',  '0',  0x03, 0x01, 0x00, 0x00, 0x00};
  g.insert(g.end(), loop, loop + sizeof loop);
  for (int f = 0; f < kFrames; ++f) {
    // 80 ms a frame; colour 0 is see-through and each frame clears the last.
    const uint8_t control[] = {0x21, 0xF9, 0x04, 0x09, 8, 0, 0, 0x00};
    g.insert(g.end(), control, control + sizeof control);
    g.push_back(0x2C);
    Word(g, 0);
    Word(g, 0);
    Word(g, kSize);
    Word(g, kSize);
    g.push_back(0);
    g.push_back(8);  // minimum code size
    std::vector<uint8_t> data = Lzw(Frame(f));
    for (size_t at = 0; at < data.size(); at += 255) {
      size_t n = std::min<size_t>(255, data.size() - at);
      g.push_back(static_cast<uint8_t>(n));
      g.insert(g.end(), data.begin() + at, data.begin() + at + n);
    }
    g.push_back(0);
  }
  g.push_back(0x3B);
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(g.data(), 1, g.size(), f) != g.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "make_progress_gif: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
