/*
 * Creates the page from its template inside the parent, moves it to bounds and clips it to a
 * region of that size at its own origin.
 */
#include "assistant/shell/child_page.h"

#include "assistant/shell/dialog_templates.h"

bool CChildPage::CreatePage(platform::ui::Window& parent, platform::ui::Rect bounds) {
  if (!Create(ChildPageTemplate(templateId_), &parent)) return false;
  Move(bounds);
  SetRegion({0, 0, bounds.width, bounds.height});
  return true;
}
