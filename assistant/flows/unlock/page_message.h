// The message line of the two PIN recovery pages: red for a refusal, orange
// for a notice.
#pragma once

#include <string>

#include "assistant/flows/unlock/unlock_ids.h"
#include "platform/ui/window.h"

inline void ShowPageMessage(platform::ui::Window& page, const std::string& text, bool orange) {
  page.SetItemText(unlockids::kMessage, text);
  page.SetItemColour(unlockids::kMessage,
                     orange ? platform::ui::Rgb(255, 102, 0) : platform::ui::Rgb(255, 0, 0));
}
