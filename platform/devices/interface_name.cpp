/*
 * Builds the interface name that both device sources report, and finds the soft UKey store folder
 * from the environment or the suite's root.
 */
#include <cstdio>
#include <cstdlib>

#include "platform/devices/device_monitor.h"
#include "platform/paths.h"

namespace platform::devices {

std::string InterfaceName(uint16_t vendorId, uint16_t productId, const std::string& serial) {
  char ids[32];
  // %04x writes four lower-case digits padded with zeros, so a product id of 0x3 becomes
  // "pid_0003".
  std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", vendorId, productId);
  return std::string("\\\\?\\usb#") + ids + "#" + serial +
         "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
}

std::string UkeyStoreFolder() {
  const char* env = std::getenv("ORVA_UKEY_STORE");
  // An empty variable counts as unset.
  if (env && *env) return env;
  return paths::Join(paths::OrvaRoot(), "ukeys");
}

}  // namespace platform::devices
