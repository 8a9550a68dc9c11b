// The pages' templates are laid out in pixels of the 9-point page font
// (6 x 12 base units) and kept in dialog units like every template.
#pragma once

#include "platform/ui/control.h"

constexpr platform::ui::Rect Du(int x, int y, int w, int h) {
  return {(x * 2 + 1) / 3, (y * 2 + 1) / 3, (w * 2 + 1) / 3, (h * 2 + 1) / 3};
}
