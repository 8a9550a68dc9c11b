/*
 * Creates the page as a child window from its template, then places it and clips it to its bounds.
 */
#include "assistant/flows/child_page.h"

#include "assistant/flows/page_layout.h"

bool CChildPage::CreatePage(platform::ui::Window& parent, platform::ui::Rect bounds) {
  if (!Create(PageTemplate(), &parent)) return false;
  Move(bounds);
  // The region starts at the page's own origin, so it covers exactly its width and height.
  SetRegion({0, 0, bounds.width, bounds.height});
  return true;
}

platform::ui::DialogTemplate CChildPage::PageTemplate() const {
  return pagelayout::ChildPage(templateId_);
}
