// The SKF libraries the control looks for, by the vendors' file names, and
// the media text it gives a key.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zere {

inline constexpr std::array<const char*, 4> kVendorSkfLibraries = {
    "SKFAPI20050.dll", "SKF_HD_APP.dll", "GXCASKF_HT.dll", "SKF_APP_XS.dll"};

// "国密IC卡-<device name>-(<serial>)": the mark of a key that takes SM2
// certificates, as its hosts expect it.
inline std::string MediaTextOf(std::string_view deviceName, std::string_view serial) {
  std::string s = "国密IC卡-";
  s.append(deviceName).append("-(").append(serial).append(")");
  return s;
}

}  // namespace zere
