// RequestSm2ByControl: an SM2 request made by the SKF control in the
// container "ZERE_ECC" of a key.
#pragma once

#include <string>

#include "assistant/keys/main_window_keys.h"

// The control's request text unchanged, or empty when the control reports
// an error for the call.
std::string RequestSm2ByControl(MainWindowKeys& window, const std::string& device);
