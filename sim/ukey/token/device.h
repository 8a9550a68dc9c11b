// One key as plugged in: its record in the store for as long as it stays
// plugged in. Pulling the key ends it: whatever was opened before a pull
// stays dead after the key is plugged in again (the key counts its
// insertions). The store is passed in; nothing here knows a face.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sim/ukey/store/key_store.h"
#include "sim/ukey/token/device_auth.h"

namespace ukey::token {

using simcrypto::Bytes;
using store::Key;

// What a new application starts with.
struct NewApplication {
  std::string name;
  std::string adminPin;
  uint32_t adminRetries = 0;
  std::string userPin;
  uint32_t userRetries = 0;
  uint32_t createFileRights = 0;
};

class Device {
 public:
  // The key `serial` while it is plugged in: SAR_DEVICE_REMOVED when it is
  // pulled out, the store's code when its record cannot be read.
  static uint32_t Connect(store::KeyStore store, const std::string& serial,
                          std::optional<Device>& out);

  const store::KeyStore& Store() const { return store_; }
  const std::string& Serial() const { return serial_; }
  uint32_t Insertion() const { return insertion_; }

  // The record while the key is still plugged in (the same insertion).
  uint32_t Live(std::shared_ptr<const Key>& key) const;
  // Runs `fn` on the record under the key's lock, refusing a key pulled in
  // the meantime; saved as KeyStore::Modify saves.
  uint32_t Modify(const std::function<uint32_t(Key&, bool& saveAnyway)>& fn) const;

  uint32_t SetLabel(const std::string& label) const;
  uint32_t ChangeAuthKey(const DeviceAuth& auth, const Bytes& newKey) const;

  // Applications are made and deleted only after device authentication.
  uint32_t CreateApplication(const DeviceAuth& auth, const NewApplication& spec) const;
  uint32_t DeleteApplication(const DeviceAuth& auth, const std::string& name) const;

 private:
  Device(store::KeyStore store, std::string serial, uint32_t insertion);

  store::KeyStore store_;
  std::string serial_;
  uint32_t insertion_ = 0;
};

}  // namespace ukey::token
