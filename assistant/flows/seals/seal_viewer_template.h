// The seal viewer's numbers and its dialog template (326).
#pragma once

#include "platform/ui/control.h"

namespace sealviewerids {

inline constexpr int kTemplate = 326;
inline constexpr int kHeading = 1060;
inline constexpr int kNames = 1162;
inline constexpr int kNumber = 1122;
inline constexpr int kPicture = 1151;
inline constexpr int kClose = 2;
// The picture is drawn this long after the viewer opens.
inline constexpr int kTimerDraw = 6001;
inline constexpr int kDrawDelayMs = 200;

}  // namespace sealviewerids

platform::ui::DialogTemplate SealViewerTemplate();
