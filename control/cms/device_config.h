// The vendor library lists in the system folder: "GM_SKF.ini" (SKF
// libraries) and "P11_SKF.ini" (PKCS#11 libraries), each a [DeviceCount]
// section with DeviceCount=N and [Device_1] ... [Device_N] with DLLName, the
// library's file name relative to the system folder.
#pragma once

#include <string>
#include <vector>

namespace cms {

inline constexpr const char* kGmSkfIni = "GM_SKF.ini";
inline constexpr const char* kP11SkfIni = "P11_SKF.ini";

struct LibraryList {
  bool hasCount = false;  // a DeviceCount value was there
  int count = 0;
  // The Windows paths "C:\Windows\System32\<DLLName>", one per device entry
  // (an entry without a name gives an empty path).
  std::vector<std::string> libraries;
};

LibraryList ReadLibraryList(const std::string& iniName);

// The host path of a file of the system folder.
std::string SystemFile(const std::string& name);

}  // namespace cms
