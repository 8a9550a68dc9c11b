#include "sim/ukey/token/device.h"

#include "platform/skf/skf.h"
#include "sim/ukey/token/access_rights.h"
#include "sim/ukey/token/pin_rules.h"

namespace ukey::token {
namespace {
constexpr size_t kMaxApps = 8;
}  // namespace

Device::Device(store::KeyStore store, std::string serial, uint32_t insertion)
    : store_(std::move(store)), serial_(std::move(serial)), insertion_(insertion) {}

uint32_t Device::Connect(store::KeyStore store, const std::string& serial,
                         std::optional<Device>& out) {
  std::shared_ptr<const Key> key;
  if (uint32_t rc = store.Snapshot(serial, key)) return rc;
  if (!key->present) return SAR_DEVICE_REMOVED;
  out.emplace(Device(std::move(store), serial, key->insertions));
  return SAR_OK;
}

uint32_t Device::Live(std::shared_ptr<const Key>& key) const {
  if (uint32_t rc = store_.Snapshot(serial_, key)) return rc;
  if (!key->present || key->insertions != insertion_) return SAR_DEVICE_REMOVED;
  return SAR_OK;
}

uint32_t Device::Modify(const std::function<uint32_t(Key&, bool&)>& fn) const {
  return store_.Modify(serial_, [&](Key& k, bool& saveAnyway) -> uint32_t {
    if (!k.present || k.insertions != insertion_) return SAR_DEVICE_REMOVED;
    return fn(k, saveAnyway);
  });
}

uint32_t Device::SetLabel(const std::string& label) const {
  return Modify([&](Key& k, bool&) -> uint32_t {
    k.label = label;
    return SAR_OK;
  });
}

uint32_t Device::ChangeAuthKey(const DeviceAuth& auth, const Bytes& newKey) const {
  if (uint32_t rc = Admit(Action::kChangeDevAuthKey, {}, auth.Authenticated())) return rc;
  return Modify([&](Key& k, bool&) -> uint32_t {
    k.devAuthKey = newKey;
    return SAR_OK;
  });
}

uint32_t Device::CreateApplication(const DeviceAuth& auth, const NewApplication& spec) const {
  if (!store::ValidName(spec.name)) return SAR_APPLICATION_NAME_INVALID;
  if (!ValidNewPin(spec.adminPin) || !ValidNewPin(spec.userPin)) return SAR_PIN_LEN_RANGE;
  if (!ValidRetryCount(spec.adminRetries) || !ValidRetryCount(spec.userRetries))
    return SAR_INVALIDPARAMERR;
  if (uint32_t rc = Admit(Action::kChangeApplications, {}, auth.Authenticated())) return rc;
  return Modify([&](Key& k, bool&) -> uint32_t {
    if (k.FindApp(spec.name)) return SAR_APPLICATION_EXISTS;
    if (k.apps.size() >= kMaxApps) return SAR_NO_ROOM;
    store::Application a;
    a.name = spec.name;
    a.admin.Set(spec.adminPin, true);
    a.admin.maxRetries = a.admin.remaining = spec.adminRetries;
    a.user.Set(spec.userPin, true);
    a.user.maxRetries = a.user.remaining = spec.userRetries;
    a.createFileRights = spec.createFileRights;
    k.apps.push_back(std::move(a));
    return k.FreeSpace() == 0 ? SAR_NO_ROOM : SAR_OK;
  });
}

uint32_t Device::DeleteApplication(const DeviceAuth& auth, const std::string& name) const {
  if (uint32_t rc = Admit(Action::kChangeApplications, {}, auth.Authenticated())) return rc;
  uint32_t rc = Modify([&](Key& k, bool&) -> uint32_t {
    size_t before = k.apps.size();
    std::erase_if(k.apps, [&](const store::Application& a) { return a.name == name; });
    return k.apps.size() == before ? SAR_APPLICATION_NOT_EXISTS : SAR_OK;
  });
  // An application made again under the same name starts logged out.
  if (rc == SAR_OK) SetSecureState(serial_, insertion_, name, SecureState{});
  return rc;
}

}  // namespace ukey::token
