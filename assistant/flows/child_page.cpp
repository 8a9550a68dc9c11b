#include "assistant/flows/child_page.h"

bool CChildPage::CreatePage(platform::ui::Window& parent, platform::ui::Rect bounds) {
  if (!Create(PageTemplate(), &parent)) return false;
  Move(bounds);
  SetRegion({0, 0, bounds.width, bounds.height});
  return true;
}

platform::ui::DialogTemplate CChildPage::PageTemplate() const {
  platform::ui::DialogTemplate t;
  t.id = templateId_;
  t.size = {498, 229};
  t.style = platform::ui::kWindowChild;
  return t;
}
