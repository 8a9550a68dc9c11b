// Which keys this copy of the module serves, decided from the file name the
// loader opened it by (HtPkcs1120050.so serves 2603), and the store it finds
// them in. libsoftp11.so, a name of no vendor, serves every key.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/ukey/store/key_store.h"
#include "sim/ukey/token/inventory.h"

namespace ukey::p11 {

store::KeyStore Store();
bool Serves(int32_t typeCode);
// The keys of the store this copy serves, in the order of their serials.
std::vector<token::KeyEntry> VisibleKeys();
// What C_GetInfo calls the library.
const char* LibraryDescription();

}  // namespace ukey::p11
