// SetDevEvent: the control registers with the key vendor's helper library
// ("GEA20050.dll", HSSetDevChgEvent) for the arrival and removal of every
// present SKF device. Both handlers post window message 1331 to the control
// with one of two fixed markers; the second also runs the PIN cache
// clean-up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qelmor {

inline constexpr int kDeviceChangeMessage = 1331;
// The markers the two handlers post (their addresses travel as lParam).
extern const char kFirstHandlerMarker[];
extern const char kSecondHandlerMarker[];

struct DeviceEventHooks {
  // Posts a message to the control's window; called on the library's thread.
  std::function<void(int message, intptr_t marker)> post;
  // The PIN cache clean-up of the second handler.
  std::function<void()> cleanUp;
  // A message box (text, caption) for a registration that failed.
  std::function<void(const std::string& text, const std::string& caption)> messageBox;
};

// 0, or -1 (with `error` set where a device step failed; the libraries
// missing give no text). The hooks must live as long as the process.
int SetDevEvent(const DeviceEventHooks* hooks, std::string& error);

}  // namespace qelmor
