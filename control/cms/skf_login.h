// The CMS engine's way onto an SKF key: the library of "GM_SKF.ini" that
// sees a device, the device (the engine's application name, else the
// first), its first application, the PIN, and the first container whose
// certificate of the wanted kind exports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cms {

struct SkfLoginResult {
  std::vector<uint8_t> certificate;  // DER
  std::string container;
  std::string libraryPath;
  std::string deviceName;
  std::string serial;
  bool pinRejected = false;   // the key refused the PIN (retries spent)
  bool noDevice = false;      // no library saw a device
};

// `kind` 2: the signing certificate, else the encryption certificate.
// `stopAfterPin`: only check the PIN (SelectUKey). `pinMessage`: the
// printf text for a rejected PIN, given the retries left. 0 or -1 with
// `error` set.
int SkfLogin(const std::string& deviceName, const std::string& pin, int kind, bool stopAfterPin,
             const char* pinMessage, SkfLoginResult& out, std::string& error);

// The retry text of a rejected PIN.
std::string PinRejectedText(const char* pinMessage, unsigned long retries);

}  // namespace cms
