/*
 * Builds the environment page's dialog template and the rectangles ApplyLargeFontLayout moves its
 * controls to. Both lay rows out from the same index arrays as the page, 26 pixels apart, so
 * kRows, kBullets and kCaptions must keep nine entries in one order.
 */
#include "assistant/environment/env_check_template.h"

#include "assistant/environment/env_check_ids.h"

using namespace envids;
using platform::ui::ControlKind;
using platform::ui::DialogTemplate;
using platform::ui::PixelRect;
using platform::ui::Rect;

DialogTemplate EnvCheckTemplate() {
  DialogTemplate t;
  t.id = kTemplateId;
  t.size = {498, 229};  // 747 x 344 pixels
  t.style = platform::ui::kWindowChild;
  t.Add(kTitle, ControlKind::ColouredLabel, kTitleStart, PixelRect(60, 38, 420, 20));
  t.Add(kRecheck, ControlKind::ImageButton, "重新检测", PixelRect(495, 31, 93, 30));
  t.Add(kRepair, ControlKind::ImageButton, "一键修复", PixelRect(610, 31, 93, 30));
  for (int i = 0; i < 9; ++i) {
    // The login row and its bullet are added hidden.
    unsigned hidden = kRows[i] == kRowLogin ? platform::ui::kStyleHidden : 0;
    // Example: row 3, the network row, puts its bullet at y 162 and its label one pixel lower, at
    // 163.
    t.Add(kBullets[i], ControlKind::ImageButton, "", PixelRect(60, 84 + 26 * i, 18, 18), hidden);
    t.Add(kRows[i], ControlKind::ColouredLabel, kCaptions[i], PixelRect(90, 85 + 26 * i, 500, 18),
          hidden);
  }
  t.Add(kContainers, ControlKind::ImageButton, "证书容器", PixelRect(610, 262, 100, 30));
  return t;
}

const std::vector<std::pair<int, Rect>>& EnvCheckLargeFontLayout() {
  // Built once, on the first call; the returned reference stays valid until the program ends.
  static const std::vector<std::pair<int, Rect>> layout = [] {
    std::vector<std::pair<int, Rect>> l = {
        {kTitle, {110, 38, 400, 18}},
        {kRecheck, {495, 35, 93, 30}},
        {kRepair, {610, 35, 93, 30}},
    };
    for (int i = 0; i < 9; ++i) {
      l.push_back({kBullets[i], {60, 100 + 26 * i, 18, 18}});
      l.push_back({kRows[i], {100, 104 + 26 * i, 200, 18}});
    }
    l.push_back({kContainers, {610, 286, 100, 30}});
    return l;
  }();
  return layout;
}
