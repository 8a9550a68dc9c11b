#include "sim/ukey/store/key_types.h"

#include <algorithm>
#include <cctype>

namespace ukey::store {

const std::vector<KeyModel>& KeyModels() {
  static const std::vector<KeyModel> models = {
      {2603, "HaiTai", "HT3000", "HaiKey", 0x5448, 0x0003, "SKFAPI20050"},
      {2604, "HuaShen", "HS3000", "HSKey", 0x3382, 0x0604, "SKF_HD_APP"},
      {2804, "HaiTai", "HT20575", "HaiKey", 0xd44f, 0x0803, "GXCASKF_HT"},
      {2805, "HuaShen", "HSXS", "HSKey", 0x3382, 0x0805, "SKF_APP_XS"},
  };
  return models;
}

const KeyModel* ModelByCode(int32_t code) {
  for (const auto& m : KeyModels())
    if (m.code == code) return &m;
  return nullptr;
}

const KeyModel* ModelByUsbIds(uint16_t vendorId, uint16_t productId) {
  for (const auto& m : KeyModels())
    if (m.vendorId == vendorId && m.productId == productId) return &m;
  return nullptr;
}

std::string DeviceNameOf(const KeyModel& model, const std::string& serial) {
  return std::string(model.model) + "-" + serial;
}

std::vector<int32_t> TypesServedBy(const std::string& libraryFileName) {
  std::string base = libraryFileName;
  size_t slash = base.rfind('/');
  if (slash != std::string::npos) base = base.substr(slash + 1);
  size_t dot = base.find('.');
  if (dot != std::string::npos) base = base.substr(0, dot);
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  std::vector<int32_t> out;
  for (const auto& m : KeyModels())
    if (upper(m.skfLibrary) == upper(base)) out.push_back(m.code);
  return out;
}

}  // namespace ukey::store
