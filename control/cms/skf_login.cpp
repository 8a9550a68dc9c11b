/*
 * Runs one SKF login from library choice to certificate export, stopping at the first failing step
 * with its message in `error`; the CSkfDevice is released by its destructor on every return.
 */
#include "control/cms/skf_login.h"

#include <cstdio>

#include "control/cms/messages.h"
#include "control/cms/skf_device.h"

namespace cms {

std::string PinRejectedText(const char* pinMessage, unsigned long retries) {
  char buffer[256];
  // `pinMessage` is used as the format with the retries as an int; longer text is cut at 255
  // characters.
  std::snprintf(buffer, sizeof(buffer), pinMessage, static_cast<int>(retries));
  return buffer;
}

int SkfLogin(const std::string& deviceName, const std::string& pin, int kind, bool stopAfterPin,
             const char* pinMessage, SkfLoginResult& out, std::string& error) {
  out = SkfLoginResult();
  std::string library = ChooseSkfLibrary();
  if (library.empty()) {
    out.noDevice = true;
    error = msg::kLoadDevice;
    return -1;
  }
  CSkfDevice device(library);
  std::vector<std::string> names;
  // The chosen library is loaded again here, since ChooseSkfLibrary unloaded its probe.
  if (!device.Load() || device.EnumDevices(names) != 0) {
    out.noDevice = true;
    error = msg::kLoadDevice;
    return -1;
  }
  std::vector<std::string> applications;
  if (device.ConnectAndListApplications(deviceName, applications) != 0 ||
      device.OpenApplication({}) != 0) {
    error = msg::kOpenDevice;
    return -1;
  }
  // Filled before the PIN check so a rejected PIN still reports which device and serial it hit.
  out.libraryPath = library;
  out.deviceName = device.DeviceName();
  out.serial = device.Serial();
  if (device.VerifyPin(pin) != 0) {
    out.pinRejected = true;
    error = PinRejectedText(pinMessage, device.RetryCount());
    return -1;
  }
  if (stopAfterPin) return 0;
  std::vector<std::string> containers;
  if (device.EnumContainers(containers) != 0) {
    error = msg::kEnumContainers;
    return -1;
  }
  for (const std::string& name : containers) {
    if (device.OpenContainer(name) != 0) continue;
    std::vector<uint8_t> der;
    // Containers whose open or export fails are skipped; `kind` 2 asks for the signing
    // certificate.
    bool exported = device.ExportCertificate(kind == 2, der) == 0 && !der.empty();
    device.CloseContainer();
    if (exported) {
      out.certificate = std::move(der);
      out.container = name;
      return 0;
    }
  }
  error = msg::kCertObject;
  return -1;
}

}  // namespace cms
