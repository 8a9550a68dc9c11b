// InstallCertLraInfoNoPwd: a newly issued pair and its encryption key pair
// written through the key's SKF library with the default user PIN, never
// asking the holder.
#pragma once

#include <string>

#include "assistant/keys/main_window_keys.h"

inline constexpr int kInstallInvalidKeyType = -5001;    // "无效的UKEY类型"
inline constexpr int kInstallInvalidOperation = -5002;  // "无效的操作类型"

// `operation` is the kind LraInfoKind gave: 4 (KM enveloped pair) or 5
// (plain pair). The installation information's first part, when it has
// parts, replaces `encCert`. 0 or a code, the words in the window's error
// text; the window's SKF session is closed at the end.
int InstallCertLraInfoNoPwd(MainWindowKeys& window, const std::string& signCert,
                            const std::string& encCert, const std::string& lraInfo, int operation);
