#include "sim/ukey/token/inventory.h"

namespace ukey::token {

std::vector<KeyEntry> Inventory(const store::KeyStore& store) {
  std::vector<KeyEntry> out;
  for (const auto& serial : store.Serials()) {
    std::shared_ptr<const store::Key> key;
    if (store.Snapshot(serial, key) != 0) continue;
    out.push_back({serial, key->typeCode, key->deviceName, key->present});
  }
  return out;
}

}  // namespace ukey::token
