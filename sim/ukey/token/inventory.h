// The keys of a store as a host sees them: which keys there are, of which
// type, under which device name, and whether they are plugged in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/ukey/store/key_store.h"

namespace ukey::token {

struct KeyEntry {
  std::string serial;
  int32_t typeCode = 0;
  std::string deviceName;
  bool present = false;
};

// Keys whose record cannot be read are left out.
std::vector<KeyEntry> Inventory(const store::KeyStore& store);

}  // namespace ukey::token
