/*
 * Asks the SKF control for a request on the device; empty when the call fails or the control's
 * last-error code is nonzero.
 */
#include "assistant/keys/request_sm2_by_control.h"

#include "assistant/keys/control_call.h"
#include "assistant/keys/control_keys.h"

std::string RequestSm2ByControl(MainWindowKeys& window, const std::string& device) {
  using platform::dispatch::Variant;
  Variant request;
  if (!CallControl(window.skfControl, skfcontrol::kRequest,
                   {Variant(device), Variant(skfcontrol::kContainer)}, request))
    return {};
  if (ControlCode(window.skfControl, skfcontrol::kLastError) != 0) return {};
  return request.ToString().value_or("");
}
