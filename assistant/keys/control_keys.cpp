#include "assistant/keys/control_keys.h"

using platform::dispatch::kOk;
using platform::dispatch::Variant;

bool EnumerateControlKeys(platform::dispatch::Dispatch& control, std::string& mediaText,
                          int& keyCount) {
  keyCount = 0;
  Variant result;
  if (control.Invoke(skfcontrol::kKeyCount, {}, result) != kOk) return !mediaText.empty();
  int32_t count = result.ToInt32().value_or(0);
  // A count of none leaves the text the window already had (the key read
  // on arrival), for the flows to go on with.
  if (count > 0) mediaText.clear();
  for (int32_t i = 0; i < count; ++i) {
    Variant text, media;
    if (control.Invoke(skfcontrol::kKeyText, {Variant(i)}, text) != kOk) break;
    if (control.Invoke(skfcontrol::kMediaText, {Variant(i)}, media) != kOk) break;
    mediaText = media.ToString().value_or("");
    ++keyCount;
  }
  return !mediaText.empty();
}
