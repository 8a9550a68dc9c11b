// The flows' tests talk to the authority simulator: both senders sign with
// the key the simulator knows, and the service address points at it.
#pragma once

#include <string>

#include "assistant/core/config.h"
#include "assistant/service/service_address.h"

namespace flowtest {

inline void UseSimulatedService(const std::string& baseUrl) {
  WriteConfigValue("config.ini", "key", "appKey", "k");
  WriteConfigValue("config.ini", "key", "appSecret", "s");
  WriteConfigValue("config.ini", "APPINFO", "APPKEY", "k");
  WriteConfigValue("config.ini", "APPINFO", "APPSECRET", "s");
  SetServiceAddress(baseUrl + "/cams");
}

}  // namespace flowtest
