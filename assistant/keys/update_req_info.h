// UpdateReqInfo: a renewal's request, a new SM2 signing key pair made in the
// key's existing first container.
#pragma once

#include <string>

#include "assistant/keys/main_window_keys.h"

// Base64 of the 64-byte X || Y record, or empty with the words in the
// window's error text (the session then closed).
std::string UpdateReqInfo(MainWindowKeys& window, const std::string& library);
