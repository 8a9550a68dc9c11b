// The words the platform has for an error code that a late-bound call
// raised, as a host shows it to the holder.
#pragma once

#include <string>

namespace platform::dispatch {

// The system's text for codes it knows; "IDispatch error #n" for a code of
// a component's own range (0x80040200 to 0x8004FFFF, n counted from its
// start); otherwise "Unknown error 0x%0lX" with the code.
std::string ErrorMessage(int code);

}  // namespace platform::dispatch
