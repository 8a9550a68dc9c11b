// The environment check page's template (371) and its pixel layout on
// systems with large fonts.
#pragma once

#include <utility>
#include <vector>

#include "platform/ui/control.h"

platform::ui::DialogTemplate EnvCheckTemplate();
// Control rectangles, in pixels, when the page comes out wider than 747.
const std::vector<std::pair<int, platform::ui::Rect>>& EnvCheckLargeFontLayout();
