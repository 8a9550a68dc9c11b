// InstallRsaResponse: the PKCS#7 certificate response of an RSA request
// installed through the enrollment objects into the container whose key it
// certifies.
#pragma once

#include <string>

#include "assistant/keys/main_window_keys.h"

inline constexpr int kRsaResponseRefused = -9102;        // newer object: installation
inline constexpr int kRsaResponseInitFailed = -9104;     // newer object: initialisation
inline constexpr int kRsaResponseLegacyRefused = -8802;  // legacy object

// 0 or a code above, the platform's words for the error in the window's
// error text.
int InstallRsaResponse(MainWindowKeys& window, const std::string& response);
