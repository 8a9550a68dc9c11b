// ImportByControl: the encryption key pair and certificate of kind 4
// installation information written through the SKF control.
#pragma once

#include <string>

#include "assistant/keys/main_window_keys.h"

// 0, or the control's code for the step it refused.
int ImportByControl(MainWindowKeys& window, const std::string& media, const std::string& lraInfo);
