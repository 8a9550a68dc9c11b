#include "control/cms/device_config.h"

#include <cstdlib>

#include "platform/paths.h"
#include "platform/profile.h"

namespace cms {

std::string SystemFile(const std::string& name) {
  return platform::paths::Join(platform::paths::SystemFolder(), name);
}

LibraryList ReadLibraryList(const std::string& iniName) {
  LibraryList list;
  std::string file = SystemFile(iniName);
  std::string count = platform::profile::ReadString(file, "DeviceCount", "DeviceCount");
  if (count.empty()) return list;
  list.hasCount = true;
  list.count = std::atoi(count.c_str());
  // A count far beyond any machine's libraries is a damaged file; the walk
  // stops at the first hundred.
  for (int i = 1; i <= list.count && i <= 100; ++i) {
    std::string name = platform::profile::ReadString(file, "Device_" + std::to_string(i), "DLLName");
    list.libraries.push_back(name.empty() ? std::string() : "C:\\Windows\\System32\\" + name);
  }
  return list;
}

}  // namespace cms
