// Seal images for the simulated world: a round red company stamp (ring,
// star, the company's name along the ring, an optional line under the star)
// and a square personal seal with a name, drawn with the CJK font and saved
// as PNG with the seal's physical size in its pHYs chunk. The soft key's
// tool and the authority simulator hand them out as the seals they store.
#pragma once

#include <string>
#include <vector>

namespace sealimage {

using Bytes = std::vector<unsigned char>;

// Drawing text needs the program's GUI application, which must end on the
// thread that made it. A program that draws on threads other than its main
// one keeps a DrawingContext in main() for its whole run; without one, the
// first drawing makes the application and it ends with the program.
class DrawingContext {
 public:
  DrawingContext();
  ~DrawingContext();
  DrawingContext(const DrawingContext&) = delete;
  DrawingContext& operator=(const DrawingContext&) = delete;

 private:
  void* application_ = nullptr;  // ours to end, when we made it
};

// A stamp of `pixels` square standing for a 42 mm seal. Empty on failure.
Bytes CompanySeal(const std::string& company, const std::string& underStar, int pixels = 480);

// A square seal of `pixels` standing for 20 mm: the name's characters in two
// columns read from the right, "印" or "之印" added to make four.
Bytes PersonalSeal(const std::string& name, int pixels = 320);

}  // namespace sealimage
