// What the component needs to know of a seal image: that it is a whole PNG
// (signature, header, every chunk's CRC, an image data chunk and the end
// chunk) and its size in millimetres (from its pHYs density, else 96 dots
// per inch). The pixels are never decoded here: the image is kept and
// handed on as it came.
#pragma once

#include <optional>
#include <vector>

namespace sealstore {

struct PngInfo {
  unsigned width = 0;  // pixels
  unsigned height = 0;
  double widthMm = 0;
  double heightMm = 0;
};

std::optional<PngInfo> InspectPng(const std::vector<unsigned char>& bytes);

}  // namespace sealstore
