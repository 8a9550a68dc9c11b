/*
 * Works out which key types and keys this copy of the PKCS#11 module serves and what it calls
 * itself. The served type list is computed once per process from the module's own file name, and
 * every other function here reads that list.
 */
#include "sim/ukey/pkcs11/vendor.h"

#include <algorithm>

#include "sim/ukey/store/key_types.h"

namespace ukey::p11 {
namespace {

const std::vector<int32_t>& ServedTypes() {
  // A function-local static is built on the first call only, and that first build is thread-safe;
  // later calls reuse the same list.
  static const std::vector<int32_t> types = store::TypesServedByPkcs11(token::OwnFileName());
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
  std::vector<token::KeyEntry> keys = token::KeysServed(ServedTypes());
  // Sorting by serial gives a listing order that does not depend on the order the store returns
  // keys in.
  std::sort(keys.begin(), keys.end(),
            [](const token::KeyEntry& a, const token::KeyEntry& b) { return a.serial < b.serial; });
  return keys;
}

const char* LibraryDescription() {
  const auto& types = ServedTypes();
  // With no served types, or a first type that has no known model, the generic name is used.
  if (types.empty()) return "Soft UKey PKCS#11 module";
  const store::KeyModel* m = store::ModelByCode(types.front());
  return m ? m->manufacturer : "Soft UKey PKCS#11 module";
}

}  // namespace ukey::p11
