/*
 * Keeps one fixed table of key models and answers lookups on it: by type code, by USB vendor and
 * product ids, by library file name and by provider name. A library name is cut by BaseName to an
 * upper-cased stem and compared with each model's upper-cased SKF or PKCS#11 names, so directory,
 * extension and letter case do not matter. Provider names are compared exactly. ModelByCode and
 * ModelByUsbIds give the first matching model or null, while the TypesServed lookups collect the
 * code of every model that matches.
 */
#include "sim/ukey/store/key_types.h"

#include <algorithm>
#include <cctype>

namespace ukey::store {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "/x/y/Name.so" -> "NAME"
std::string BaseName(const std::string& fileName) {
  // Only the part after the last '/' and before the first '.' is kept, so "/opt/lib/Abc.v2.so"
  // becomes "ABC".
  std::string base = fileName;
  size_t slash = base.rfind('/');
  if (slash != std::string::npos) base = base.substr(slash + 1);
  size_t dot = base.find('.');
  if (dot != std::string::npos) base = base.substr(0, dot);
  return Upper(base);
}

// Null and empty names never match, so a model whose library field is "" is served by no library
// of that kind.
bool Names(const char* name, const std::string& base) {
  return name && *name && Upper(name) == base;
}

}  // namespace

// 2433, 2434 and 2803 are keys reached only through PKCS#11 and their CSP;
// their USB identifiers are of this simulation's own choosing.
const std::vector<KeyModel>& KeyModels() {
  // Built once on first call; the pointers that ModelByCode and ModelByUsbIds return point into it
  // and stay valid for the rest of the process.
  static const std::vector<KeyModel> models = {
      {2603, "HaiTai", "HT3000", "HaiKey", 0x5448, 0x0003, "SKFAPI20050", "HtPkcs1120050", "",
       "HaiTai Cryptographic Service Provider 20050"},
      {2604, "HuaShen", "HS3000", "HSKey", 0x3382, 0x0604, "SKF_HD_APP", "hdpkcs11_jit", "",
       "HSIC Cryptographic Service Provider v1.0"},
      {2804, "HaiTai", "HT20575", "HaiKey", 0xd44f, 0x0803, "GXCASKF_HT", "", "", ""},
      {2805, "HuaShen", "HSXS", "HSKey", 0x3382, 0x0805, "SKF_APP_XS", "", "", ""},
      {2433, "EnterSafe", "EPASS3003", "ePass3003", 0x4f53, 0x2433, "", "ShuttleCsp11_3003", "",
       "EnterSafe ePass3003 CSP v1.0"},
      {2434, "FTsafe", "TELU", "TELU", 0x4f53, 0x2434, "", "teluftp11d", "",
       "FTsafe CSP for TELU Internal v1.0"},
      {2803, "Longmai", "GM3000", "mToken", 0x4f53, 0x2803, "", "mtoken_gm3000", "gm3000_pkcs11",
       "Longmai mToken GM3000 CSP V1.1"},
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

// A model "M" and serial "A1" give "M-A1"; the serial is used as given.
std::string DeviceNameOf(const KeyModel& model, const std::string& serial) {
  return std::string(model.model) + "-" + serial;
}

std::vector<int32_t> TypesServedBy(const std::string& libraryFileName) {
  std::string base = BaseName(libraryFileName);
  std::vector<int32_t> out;
  for (const auto& m : KeyModels())
    if (Names(m.skfLibrary, base)) out.push_back(m.code);
  return out;
}

std::vector<int32_t> TypesServedByPkcs11(const std::string& libraryFileName) {
  std::string base = BaseName(libraryFileName);
  std::vector<int32_t> out;
  // A model whose main name and alias both match is still added only once, because of the '||'.
  for (const auto& m : KeyModels())
    if (Names(m.pkcs11Library, base) || Names(m.pkcs11Alias, base)) out.push_back(m.code);
  return out;
}

std::vector<int32_t> TypesServedByProvider(const std::string& providerName) {
  std::vector<int32_t> out;
  for (const auto& m : KeyModels())
    if (*m.cspName && providerName == m.cspName) out.push_back(m.code);
  return out;
}

}  // namespace ukey::store
