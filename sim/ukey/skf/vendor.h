// Which keys this copy of the library serves, decided from the file name the
// loader opened it by, and the store it finds them in.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/ukey/store/key_store.h"
#include "sim/ukey/token/inventory.h"

namespace ukey::skf {

store::KeyStore Store();
// True when this copy of the library serves keys of `typeCode`.
bool Serves(int32_t typeCode);
// The keys of the store this copy serves.
std::vector<token::KeyEntry> VisibleKeys();

}  // namespace ukey::skf
