// What the pages' templates are built from: a child page of the main
// window's page size, laid out in pixels of the page font.
#pragma once

#include "platform/ui/control.h"

namespace pagelayout {

// A static control that nobody addresses.
inline constexpr int kStatic = -1;

using platform::ui::PixelRect;

// An empty child page of template `id`.
inline platform::ui::DialogTemplate ChildPage(int id) {
  platform::ui::DialogTemplate t;
  t.id = id;
  t.size = {498, 229};  // 747 x 344 pixels
  t.style = platform::ui::kWindowChild;
  return t;
}

}  // namespace pagelayout
