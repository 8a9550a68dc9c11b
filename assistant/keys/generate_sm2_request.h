// GenerateSm2Request: re-initialises a key's SKF application and makes the
// SM2 signing key pair of a new certificate in it.
#pragma once

#include <string>

#include "assistant/keys/main_window_keys.h"

// Names written into the key.
inline constexpr const char* kRequestApplication = "ZERE_ECC_APP";
inline constexpr const char* kRequestContainer = "ZERE_ECC";
// The device authentication key, its sixteen ASCII digits used as the
// sixteen bytes of an SM4 key.
inline constexpr const char* kDeviceAuthKey = "5096324870159632";
// Words of a library that cannot be loaded or lists no device.
inline constexpr const char* kSm2RequestCallFailed = "产生国密证书请求，接口调用失败";

// Through the window's own SKF session with `library`: deletes the key's
// first application, creates "ZERE_ECC_APP" with container "ZERE_ECC" and a
// new SM2 pair there. Base64 of the 132-byte public key record, or empty
// with the words in the window's error text.
std::string GenerateSm2Request(MainWindowKeys& window, const std::string& library);
