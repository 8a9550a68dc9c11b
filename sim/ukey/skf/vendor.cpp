/*
 * Links the SKF layer to the key store. ServedTypes works out, once, the key type codes served for
 * this module's own file name, and Serves and VisibleKeys filter by that list.
 */
#include "sim/ukey/skf/vendor.h"

#include "sim/ukey/store/key_types.h"

namespace ukey::skf {
namespace {

const std::vector<int32_t>& ServedTypes() {
  static const std::vector<int32_t> types = store::TypesServedBy(token::OwnFileName());
  return types;
}

}  // namespace

store::KeyStore Store() {
  return store::KeyStore(store::KeyStore::DefaultRoot());
}

bool Serves(int32_t typeCode) {
  return token::TypeServed(ServedTypes(), typeCode);
}

std::vector<token::KeyEntry> VisibleKeys() {
  return token::KeysServed(ServedTypes());
}

}  // namespace ukey::skf
