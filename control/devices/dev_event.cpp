/*
 * Registers two callbacks with a vendor helper library for each SKF device present. A device
 * arrival or removal then drops the cached logins and notifies the control's window. SetDevEvent
 * loads both libraries, checks their symbols, and lists the devices through the SKF library that
 * cms chooses. It registers HandlerA and HandlerB with the caller's hooks as their context.
 */
#include "control/devices/dev_event.h"

#include "control/cms/messages.h"
#include "control/cms/session_cache.h"
#include "control/cms/skf_device.h"
#include "platform/library.h"
#include "platform/skf/device_events.h"
#include "platform/skf/skf_functions.h"

namespace qelmor {

// The receiver tells the handlers apart by these arrays' addresses, not by their text.
const char kFirstHandlerMarker[] = "OnDevChange A";
const char kSecondHandlerMarker[] = "OnDevChange B";

namespace {

// Besides the message, a device change ends the logins kept for later
// calls.
void HandlerA(const char*, void* context) {
  cms::SessionCache::NoteDeviceChange();
  auto* hooks = static_cast<const DeviceEventHooks*>(context);
  if (hooks && hooks->post)
    hooks->post(kDeviceChangeMessage, reinterpret_cast<intptr_t>(kFirstHandlerMarker));
}

// The login cache is dropped even when hooks is null, before the early return.
void HandlerB(const char*, void* context) {
  cms::SessionCache::NoteDeviceChange();
  auto* hooks = static_cast<const DeviceEventHooks*>(context);
  if (!hooks) return;
  if (hooks->post) hooks->post(kDeviceChangeMessage, reinterpret_cast<intptr_t>(kSecondHandlerMarker));
  if (hooks->cleanUp) hooks->cleanUp();
}

}  // namespace

int SetDevEvent(const DeviceEventHooks* hooks, std::string& error) {
  // Both libraries stay loaded: the registrations live for the process.
  void* events = platform::library::Load("GEA20050.dll");
  // SKFAPI20050.dll is loaded only to confirm that it exports SKF_ConnectDev and SKF_GetDevInfo.
  // The devices are listed through the library ChooseSkfLibrary names.
  void* skf = events ? platform::library::Load("SKFAPI20050.dll") : nullptr;
  if (!events || !skf) return -1;
  auto registerFn =
      reinterpret_cast<PFN_HSSetDevChgEvent>(platform::library::Symbol(events, "HSSetDevChgEvent"));
  platform::skf::Functions functions;
  if (!registerFn ||
      platform::skf::Resolve(skf, functions, {"SKF_ConnectDev", "SKF_GetDevInfo"}) != nullptr)
    return -1;
  std::string library = cms::ChooseSkfLibrary();
  if (library.empty()) {
    error = cms::msg::kLoadDevice;
    return -1;
  }
  cms::CSkfDevice device(library);
  std::vector<std::string> names;
  if (!device.Load() || device.EnumDevices(names) != 0) {
    error = cms::msg::kOpenDevice;
    return -1;
  }
  for (const std::string& name : names) {
    // A failed registration for one device is reported and the loop goes on; SetDevEvent still
    // returns 0.
    if (registerFn(name.c_str(), HandlerA, HandlerB, const_cast<DeviceEventHooks*>(hooks), 0) != 0 &&
        hooks && hooks->messageBox)
      hooks->messageBox("OnDevChange", "failed");
  }
  return 0;
}

}  // namespace qelmor
