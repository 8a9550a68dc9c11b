// Calls on the window's hosted controls: a control that is missing or
// raises an exception answers like a refusal.
#pragma once

#include <string>
#include <vector>

#include "platform/dispatch/dispatch.h"

// True when the call returned; `result` holds its answer.
bool CallControl(platform::dispatch::Dispatch* control, int dispid,
                 const std::vector<platform::dispatch::Variant>& args,
                 platform::dispatch::Variant& result);
// A call answering true or false; false also when it did not return.
bool ControlSaysYes(platform::dispatch::Dispatch* control, int dispid,
                    const std::vector<platform::dispatch::Variant>& args);
// The control's code of its last call (`dispid` its error-code member); -1
// when it cannot be asked.
int ControlCode(platform::dispatch::Dispatch* control, int dispid);
