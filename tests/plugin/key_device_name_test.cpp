/*
 * Checks how KeyDeviceName maps a key library's file name to a device label. A mark may appear
 * anywhere in the name, even after a path. When two marks are present, the earlier table row wins.
 * Matching is case-sensitive, and a name with no mark, the empty name included, gives the unknown
 * label.
 */
#include "plugin/key_device_name.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyDeviceName, MarksAnywhereInTheNameInTableOrder) {
  const struct {
    const char* library;
    const char* device;
  } cases[] = {
      {"SKFAPI20050.dll", "Device_HT"},
      {"C:\\Windows\\System32\\HtPkcs11.dll", "Device_HT"},
      {"SKF_HD_APP.dll", "Device_HD"},
      {"hdpkcs11_jit.dll", "Device_HD"},
      {"teluftp11d.dll", "Device_FT3000GM"},
      {"mtoken_gm3000.dll", "Device_LONGMAI3000"},
      {"gm3000_pkcs11.dll", "Device_LONGMAI3000"},
      // The first row that matches decides.
      {"SKF_HD_APP_SKFAPI20050.dll", "Device_HT"},
      // Case matters; no mark is unknown.
      {"skfapi20050.dll", "未知的设备"},
      {"SKFAPI.dll", "未知的设备"},
      {"", "未知的设备"},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyDeviceName(c.library), c.device) << c.library;
}

}  // namespace
