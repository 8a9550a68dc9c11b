/*
 * Open creates the pop-up from its template only once, returning quietly if that fails, then sets
 * its label, centres it and paints at once.
 */
#include "assistant/shell/progress_popup.h"

#include "assistant/shell/dialog_templates.h"
#include "platform/ui/runtime.h"

void CProgressPopup::Open(platform::ui::Window* owner, const std::string& text) {
  if (!IsCreated() && !Create(ProgressPopupTemplate(), owner)) return;
  SetItemText(1089, text);
  CentreOnScreen();
  Show(platform::ui::ShowCommand::Show);
  GetRuntime().GetBackend().PaintNow(*this);
}
