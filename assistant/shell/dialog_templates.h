// The assistant's dialog templates as tables: the main window (102), the
// About box (100), the progress pop-up (299) and the child pages.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/control.h"

const platform::ui::DialogTemplate& MainDialogTemplate();
const platform::ui::DialogTemplate& AboutDialogTemplate();
const platform::ui::DialogTemplate& ProgressPopupTemplate();

// The main window's size and control rectangles, in pixels, on systems with
// large fonts (where the window comes out wider than 768 pixels).
inline constexpr platform::ui::Size kLargeFontWindowSize{768, 485};
const std::vector<std::pair<int, platform::ui::Rect>>& LargeFontLayout();
