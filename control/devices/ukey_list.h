// The control's listing of SKF devices and their signing certificates
// (GetUKeyList, GetSKFUkeyList): at most the first two devices of the
// library "GM_SKF.ini" chooses, every container whose signing certificate
// exports and decodes.
#pragma once

#include <string>
#include <vector>

namespace qelmor {

// Entries "<device>(<serial>)|<certificate serial, %02X per byte>|<holder>&",
// one per certificate, in device and container order.
struct UKeyListing {
  std::string allUKeyList;
  // "<device>=<certificate PEM>", one per certificate.
  std::vector<std::string> certificates;
};

// Lists into `listing` (its certificate list emptied first; its
// AllUKeyList replaced only on success). 0, or -1 with `error` set.
int ListUKeys(UKeyListing& listing, std::string& error);

// Process-wide: the device entries "<device>(<serial>)" of the last
// listing, and the device names its enumeration returned.
std::vector<std::string>& DeviceEntries();
std::vector<std::string>& LastDeviceNames();

}  // namespace qelmor
