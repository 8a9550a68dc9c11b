// Listing the keys the SKF control sees, as the main window does before an
// SM2 request or installation.
#pragma once

#include <string>

#include "components/skf_control/contract.h"
#include "platform/dispatch/dispatch.h"

// The container in which the assistant has the control make SM2 requests.
namespace skfcontrol {
inline constexpr const char* kContainer = "ZERE_ECC";
}  // namespace skfcontrol

// Asks the control for its key count and, for each key, its text and media
// text; the media text of the last key becomes `mediaText` and `keyCount`
// counts the keys read. With no key the media text is emptied, so a key that
// has gone cannot pass for present. A call the control fails ends the listing
// with what was read so far. True when the media text is not empty.
bool EnumerateControlKeys(platform::dispatch::Dispatch& control, std::string& mediaText,
                          int& keyCount);
