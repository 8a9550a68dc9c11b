#include "sim/ukey/token/inventory.h"

#include <dlfcn.h>

#include <algorithm>

#include "sim/ukey/store/key_types.h"

namespace ukey::token {
namespace {

KeyEntry DamagedEntry(const store::KeyStore& store, const std::string& serial) {
  KeyEntry e;
  e.serial = serial;
  e.deviceName = serial;
  e.damaged = true;
  for (const auto& entry : store.UsbEntriesOf(serial)) {
    uint16_t vid = 0, pid = 0;
    const store::KeyModel* model = nullptr;
    if (!store::KeyStore::UsbIdsOf(entry, vid, pid) || !(model = store::ModelByUsbIds(vid, pid)))
      continue;
    e.typeCode = model->code;
    e.deviceName = store::DeviceNameOf(*model, serial);
    e.present = true;
    break;
  }
  return e;
}

}  // namespace

std::vector<KeyEntry> Inventory(const store::KeyStore& store) {
  std::vector<KeyEntry> out;
  for (const auto& serial : store.Serials()) {
    std::shared_ptr<const store::Key> key;
    uint32_t rc = store.Snapshot(serial, key);
    if (rc == store::kStoreDamaged)
      out.push_back(DamagedEntry(store, serial));
    else if (rc == 0)
      out.push_back({serial, key->typeCode, key->deviceName, key->present, false});
    // Otherwise the key went away while the list was made.
  }
  return out;
}

std::string OwnFileName() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnFileName), &info) && info.dli_fname)
    return info.dli_fname;
  return {};
}

bool TypeServed(const std::vector<int32_t>& types, int32_t typeCode) {
  return types.empty() || std::find(types.begin(), types.end(), typeCode) != types.end();
}

std::vector<KeyEntry> KeysServed(const std::vector<int32_t>& types) {
  std::vector<KeyEntry> keys = Inventory(store::KeyStore(store::KeyStore::DefaultRoot()));
  std::erase_if(keys, [&](const KeyEntry& k) { return !TypeServed(types, k.typeCode); });
  return keys;
}

}  // namespace ukey::token
