/*
 * Shows a text in the window's message box under its title, or only logs it.
 */
#include "assistant/keys/main_window_keys.h"

#include "assistant/core/diag_log.h"
#include "assistant/core/startup_values.h"

void MainWindowKeys::ShowMessage(const std::string& text) {
  if (messageBox)
    messageBox(text, kMainWindowTitle, 0);
  else
    LogValue(text);
}
