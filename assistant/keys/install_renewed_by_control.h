// InstallRenewedCertsByControl: a renewed RSA pair's certificates written
// into the key's CSP through the certificate control.
#pragma once

#include <string>

#include "assistant/keys/main_window_keys.h"

inline constexpr int kRenewNoCertificate = -1101;
inline constexpr int kRenewSignRefused = -1102;
inline constexpr int kRenewEncRefused = -1103;

// Certificates of 512 characters or fewer are not written. 0 or a code above.
int InstallRenewedCertsByControl(MainWindowKeys& window, const std::string& cspName,
                                 const std::string& signCert, const std::string& encCert);
