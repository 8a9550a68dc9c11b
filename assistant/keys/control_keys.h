// Listing the keys the SKF control sees, as the main window does before an
// SM2 request or installation.
#pragma once

#include <string>

#include "platform/dispatch/dispatch.h"

// Dispatch ids of the SKF control the assistant uses.
namespace skfcontrol {
inline constexpr const char* kClassId = "{118E3DA4-B455-482F-A556-E6E410A8BD1B}";
inline constexpr int kKeyCount = 2;
inline constexpr int kLastError = 3;
inline constexpr int kKeyText = 5;
inline constexpr int kMediaText = 6;
inline constexpr int kRequest = 7;
inline constexpr int kWriteCertificate = 8;
inline constexpr int kWriteKeyPair = 9;
inline constexpr const char* kContainer = "ZERE_ECC";
}  // namespace skfcontrol

// Asks the control for its key count and, for each key, its text and media
// text; the media text of the last key becomes `mediaText` and `keyCount`
// counts the keys read. With no key the media text is emptied, so a key that
// has gone cannot pass for present. A call the control fails ends the listing
// with what was read so far. True when the media text is not empty.
bool EnumerateControlKeys(platform::dispatch::Dispatch& control, std::string& mediaText,
                          int& keyCount);
