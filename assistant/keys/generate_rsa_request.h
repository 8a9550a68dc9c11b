// GenerateRsaRequest: a new RSA key pair made in the key's CSP through the
// enrollment objects, and its PKCS#10 request.
#pragma once

#include <string>

#include "assistant/keys/main_window_keys.h"

inline constexpr const char* kRsaRequestSubject = "C=CN,CN=TestUser";
inline constexpr const char* kClientAuthUsage = "1.3.6.1.5.5.7.3.2";

// The Base64 PKCS#10 request for `cspName` (provider type 1 from every
// caller), or empty after a message box with the platform's words for the
// error. On platform 6.0 and later the newer object makes it and the
// container's name is kept in the window; before, the legacy object (MD5,
// exportable).
std::string GenerateRsaRequest(MainWindowKeys& window, const std::string& cspName,
                               int providerType);
