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
  int32_t typeCode = 0;  // 0: not known (a damaged key not plugged in)
  std::string deviceName;
  bool present = false;
  bool damaged = false;  // the record cannot be read: the key refuses
};

// Every key of the store. A key whose record is damaged is still there: it
// is plugged in while its usb entry is, of the model the entry's USB ids
// name, and under that model's device name (its serial when not plugged in).
std::vector<KeyEntry> Inventory(const store::KeyStore& store);

}  // namespace ukey::token
