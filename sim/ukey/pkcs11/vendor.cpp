#include "sim/ukey/pkcs11/vendor.h"

#include <dlfcn.h>

#include <algorithm>

#include "sim/ukey/store/key_types.h"

namespace ukey::p11 {
namespace {

const std::vector<int32_t>& ServedTypes() {
  static const std::vector<int32_t> types = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ServedTypes), &info) && info.dli_fname)
      return store::TypesServedByPkcs11(info.dli_fname);
    return std::vector<int32_t>();
  }();
  return types;
}

}  // namespace

store::KeyStore Store() {
  return store::KeyStore(store::KeyStore::DefaultRoot());
}

bool Serves(int32_t typeCode) {
  const auto& types = ServedTypes();
  return types.empty() || std::find(types.begin(), types.end(), typeCode) != types.end();
}

std::vector<token::KeyEntry> VisibleKeys() {
  std::vector<token::KeyEntry> keys = token::Inventory(Store());
  std::erase_if(keys, [](const token::KeyEntry& k) { return !Serves(k.typeCode); });
  std::sort(keys.begin(), keys.end(),
            [](const token::KeyEntry& a, const token::KeyEntry& b) { return a.serial < b.serial; });
  return keys;
}

const char* LibraryDescription() {
  const auto& types = ServedTypes();
  if (types.empty()) return "Soft UKey PKCS#11 module";
  const store::KeyModel* m = store::ModelByCode(types.front());
  return m ? m->manufacturer : "Soft UKey PKCS#11 module";
}

}  // namespace ukey::p11
