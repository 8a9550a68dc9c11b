/*
 * Thin wrappers around Dispatch::Invoke. CallControl is the base; the other two turn a missing
 * control, a failed call or an answer of the wrong kind into false or -1.
 */
#include "assistant/keys/control_call.h"

using platform::dispatch::Variant;

bool CallControl(platform::dispatch::Dispatch* control, int dispid,
                 const std::vector<Variant>& args, Variant& result) {
  return control && control->Invoke(dispid, args, result) == platform::dispatch::kOk;
}

bool ControlSaysYes(platform::dispatch::Dispatch* control, int dispid,
                    const std::vector<Variant>& args) {
  Variant result;
  return CallControl(control, dispid, args, result) && result.ToBool().value_or(false);
}

int ControlCode(platform::dispatch::Dispatch* control, int dispid) {
  Variant result;
  if (!CallControl(control, dispid, {}, result)) return -1;
  return result.ToInt32().value_or(-1);
}
