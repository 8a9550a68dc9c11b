/*
 * Draws the environment page's two row marks and three button looks in code and stores them under
 * the image ids the page's controls use. Each button is an image set of three gradient drawings
 * with one caption (the header's normal, hover and pressed looks), followed by an empty fourth
 * entry.
 */
#include "assistant/environment/env_check_images.h"

#include "assistant/environment/env_check_ids.h"

using platform::ui::Color;
using platform::ui::Drawing;
using platform::ui::ImageSet;
using platform::ui::Rgb;

namespace {

constexpr Color kWhite = Rgb(255, 255, 255);

// A green disc with a white tick.
Drawing FineMark() {
  Drawing d(18, 18);
  d.Ellipse(1, 1, 16, 16, Rgb(0x23, 0xB3, 0x81));
  // Points as x, y pairs: down from (4.8, 9.4) to (7.8, 12.4), then up to (13.2, 6.2), 2.2 wide.
  d.Polyline({4.8, 9.4, 7.8, 12.4, 13.2, 6.2}, kWhite, 2.2);
  return d;
}

// An orange-red triangle with a white exclamation mark.
Drawing ProblemMark() {
  Drawing d(18, 18);
  d.Polygon({9, 1, 17.2, 16.2, 0.8, 16.2}, Rgb(0xE8, 0x4A, 0x1A));
  // The bar of the mark, above the dot drawn next.
  d.FillRect(8, 5.6, 2, 6, kWhite, 0.8);
  d.Ellipse(8, 12.6, 2, 2, kWhite);
  return d;
}

// 93 x 30 matches the button rectangles of the page template.
Drawing PageButton(const char* text, Color top, Color bottom) {
  Drawing d(93, 30);
  d.GradientRect(0, 0, 93, 30, top, bottom, 4);
  d.Text(0, 0, 93, 30, text, kWhite, 13, true);
  return d;
}

ImageSet Button(const char* text) {
  // The second look is lighter than the first and the third darker.
  return {PageButton(text, Rgb(0x3A, 0x8A, 0xE6), Rgb(0x1E, 0x6F, 0xD0)),
          PageButton(text, Rgb(0x5A, 0xA2, 0xF0), Rgb(0x3A, 0x8A, 0xE6)),
          PageButton(text, Rgb(0x1E, 0x6F, 0xD0), Rgb(0x16, 0x55, 0xA6)),
          {}};
}

}  // namespace

// Must run before the page calls SetItemImage with ids 513 to 517.
void RegisterEnvironmentImages(platform::ui::ImageStore& store) {
  store.Add(envids::kImgFine, FineMark());
  store.Add(envids::kImgProblem, ProblemMark());
  store.Add(envids::kImgRecheckButton, Button("重新检测"));
  store.Add(envids::kImgRepairButton, Button("一键修复"));
  store.Add(envids::kImgContainersButton, Button("证书容器"));
}
