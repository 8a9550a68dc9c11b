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

// A face's library copy serves the keys of the types its own file name
// stands for. The path of the library (or program) this code is linked
// into, as the loader opened it; empty when it cannot be had.
std::string OwnFileName();
// Whether `types` admits `typeCode`: an empty list admits every type.
bool TypeServed(const std::vector<int32_t>& types, int32_t typeCode);
// The keys of the default store whose types `types` admits.
std::vector<KeyEntry> KeysServed(const std::vector<int32_t>& types);

}  // namespace ukey::token
