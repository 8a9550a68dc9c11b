// What the flows' page templates are built from: a child page of the main
// window's page size, and controls added to it in their order.
#pragma once

#include "assistant/flows/page_units.h"
#include "platform/ui/control.h"

namespace pagelayout {

// A static control that nobody addresses.
inline constexpr int kStatic = -1;

// An empty child page of template `id`.
inline platform::ui::DialogTemplate ChildPage(int id) {
  platform::ui::DialogTemplate t;
  t.id = id;
  t.size = {498, 229};
  t.style = platform::ui::kWindowChild;
  return t;
}

inline void Add(platform::ui::DialogTemplate& t, int id, platform::ui::ControlKind kind,
                const char* text, platform::ui::Rect rect, unsigned style = 0) {
  t.controls.push_back({id, kind, text, rect, style});
}

}  // namespace pagelayout
