#include "plugin/key_device_name.h"

#include <initializer_list>

namespace {

struct Mapping {
  std::initializer_list<std::string_view> marks;
  const char* device;
};

// Tested in this order; a mark anywhere in the library name decides.
const Mapping kDevices[] = {
    {{"SKFAPI20050", "HtPkcs11"}, "Device_HT"},
    {{"SKF_HD_APP", "hdpkcs11_jit"}, "Device_HD"},
    {{"teluftp11d"}, "Device_FT3000GM"},
    {{"mtoken_gm3000", "gm3000_pkcs11"}, "Device_LONGMAI3000"},
};

}  // namespace

std::string KeyDeviceName(std::string_view libraryName) {
  for (const Mapping& m : kDevices)
    for (std::string_view mark : m.marks)
      if (libraryName.find(mark) != std::string_view::npos) return m.device;
  return "未知的设备";
}
