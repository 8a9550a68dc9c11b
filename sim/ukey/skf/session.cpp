/*
 * Keeps the library's per-process state: a table of typed handle objects, per-application login
 * state, and the key types served, found from the library's own path. Each handle check goes
 * through LiveKey, which takes a snapshot of the key from the store and refuses it once it is
 * unplugged or plugged in again, so handles last only for the insertion they were opened on.
 * ModifyApp and ModifyContainer repeat that check inside the store's Modify callback before
 * handing the record to the caller's function. The other helpers carry out the SKF buffer, string
 * and fixed-width field rules.
 */
#include "sim/ukey/skf/session.h"

#include <dlfcn.h>

#include <algorithm>
#include <map>

#include "sim/ukey/store/faults.h"
#include "sim/ukey/store/key_types.h"

namespace ukey::skf {
namespace {

// This one mutex guards both the handle map and g_nextHandle.
std::mutex g_handleMutex;
std::map<uintptr_t, std::shared_ptr<Object>>& Handles() {
  // The map is allocated and never deleted, so no destructor runs at exit and the map stays usable
  // from other static destructors.
  static auto* handles = new std::map<uintptr_t, std::shared_ptr<Object>>();
  return *handles;
}
// Handles of different copies of the library (one per vendor name) loaded
// into one process start from different places, so a handle given to the
// wrong copy is refused rather than taken for one of its own.
uintptr_t NextHandleStart();
// The start comes from this variable's own address, rounded down to 4 KiB plus 0x5a000. For
// example, 0x7f12345678 gives 0x7f1239f000.
uintptr_t g_nextHandle = NextHandleStart();
uintptr_t NextHandleStart() {
  return (reinterpret_cast<uintptr_t>(&g_nextHandle) & ~uintptr_t{0xfff}) + 0x5a000;
}

std::mutex g_stateMutex;
std::map<std::string, SecureState>& States() {
  static auto* states = new std::map<std::string, SecureState>();
  return *states;
}

// For example, serial "SN01", insertion 3 and application "APP" give the key "SN01/3/APP".
std::string StateKey(const std::string& serial, uint32_t insertion, const std::string& app) {
  return serial + "/" + std::to_string(insertion) + "/" + app;
}

// The key types this copy serves, from the file name the loader opened it by.
const std::vector<int32_t>& ServedTypes() {
  // dladdr on a function of this library reports the path of the copy the loader mapped, so each
  // vendor-named copy sees its own name. If dladdr fails, the list is empty.
  static const std::vector<int32_t> types = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ServedTypes), &info) && info.dli_fname)
      return store::TypesServedBy(info.dli_fname);
    return std::vector<int32_t>();
  }();
  return types;
}

}  // namespace

HANDLE AddHandle(std::shared_ptr<Object> object) {
  std::lock_guard<std::mutex> g(g_handleMutex);
  // Each handle moves the counter by 0x10, so no handle is the start value itself and the low four
  // bits stay zero.
  g_nextHandle += 0x10;
  Handles()[g_nextHandle] = std::move(object);
  return reinterpret_cast<HANDLE>(g_nextHandle);
}

std::shared_ptr<Object> FindHandle(HANDLE h, Kind kind) {
  std::lock_guard<std::mutex> g(g_handleMutex);
  auto it = Handles().find(reinterpret_cast<uintptr_t>(h));
  // A handle of another kind counts as not found, so a container handle cannot be used as a device
  // handle.
  if (it == Handles().end() || it->second->kind != kind) return nullptr;
  return it->second;
}

bool RemoveHandle(HANDLE h, Kind kind) {
  std::lock_guard<std::mutex> g(g_handleMutex);
  auto it = Handles().find(reinterpret_cast<uintptr_t>(h));
  if (it == Handles().end() || it->second->kind != kind) return false;
  Handles().erase(it);
  return true;
}

store::KeyStore Store() {
  return store::KeyStore(store::KeyStore::DefaultRoot());
}

bool Serves(int32_t typeCode) {
  const auto& types = ServedTypes();
  // An empty list serves every type.
  return types.empty() || std::find(types.begin(), types.end(), typeCode) != types.end();
}

ULONG LiveKey(const std::string& serial, uint32_t insertion, std::shared_ptr<const Key>& key) {
  ULONG rc = Store().Snapshot(serial, key);
  if (rc) return rc;
  // A handle opened at insertion 3 fails once the key is plugged in again as insertion 4, even
  // though the key is present.
  if (!key->present || key->insertions != insertion) return SAR_DEVICE_REMOVED;
  return SAR_OK;
}

ULONG WithDevice(DEVHANDLE h, std::shared_ptr<Device>& dev, std::shared_ptr<const Key>& key) {
  dev = Find<Device>(h, Kind::kDevice);
  if (!dev) return SAR_INVALIDHANDLEERR;
  return LiveKey(dev->serial, dev->insertion, key);
}

ULONG WithApp(HAPPLICATION h, std::shared_ptr<App>& app, std::shared_ptr<const Key>& key,
              const store::Application*& a) {
  app = Find<App>(h, Kind::kApp);
  if (!app) return SAR_INVALIDHANDLEERR;
  if (ULONG rc = LiveKey(app->serial, app->insertion, key)) return rc;
  // An application deleted since the handle was opened answers SAR_APPLICATION_NOT_EXISTS.
  a = key->FindApp(app->name);
  return a ? SAR_OK : SAR_APPLICATION_NOT_EXISTS;
}

ULONG WithContainer(HCONTAINER h, std::shared_ptr<Container>& c, std::shared_ptr<const Key>& key,
                    const store::Container*& rec) {
  c = Find<Container>(h, Kind::kContainer);
  if (!c) return SAR_INVALIDHANDLEERR;
  if (ULONG rc = LiveKey(c->serial, c->insertion, key)) return rc;
  const store::Application* a = key->FindApp(c->app);
  if (!a) return SAR_APPLICATION_NOT_EXISTS;
  // If the named container is gone, the handle points at nothing and counts as invalid.
  for (const auto& cont : a->containers)
    if (cont.name == c->name) {
      rec = &cont;
      return SAR_OK;
    }
  return SAR_INVALIDHANDLEERR;
}

ULONG ModifyApp(const App& app, const std::function<ULONG(Key&, store::Application&, bool&)>& fn) {
  return Store().Modify(app.serial, [&](Key& k, bool& saveAnyway) -> ULONG {
    // The check is repeated under the store's lock, because a snapshot taken earlier may no longer
    // match.
    if (!k.present || k.insertions != app.insertion) return SAR_DEVICE_REMOVED;
    store::Application* a = k.FindApp(app.name);
    if (!a) return SAR_APPLICATION_NOT_EXISTS;
    return fn(k, *a, saveAnyway);
  });
}

ULONG ModifyContainer(const Container& c, const std::function<ULONG(Key&, store::Container&)>& fn) {
  return Store().Modify(c.serial, [&](Key& k, bool&) -> ULONG {
    if (!k.present || k.insertions != c.insertion) return SAR_DEVICE_REMOVED;
    store::Application* a = k.FindApp(c.app);
    if (!a) return SAR_APPLICATION_NOT_EXISTS;
    store::Container* rec = a->FindContainer(c.name);
    if (!rec) return SAR_INVALIDHANDLEERR;
    return fn(k, *rec);
  });
}

SecureState GetSecureState(const std::string& serial, uint32_t insertion, const std::string& app) {
  std::lock_guard<std::mutex> g(g_stateMutex);
  auto it = States().find(StateKey(serial, insertion, app));
  // An unknown state means logged out. Because the insertion is part of the key, plugging the key
  // in again starts from a new, empty state.
  return it == States().end() ? SecureState{} : it->second;
}

void SetSecureState(const std::string& serial, uint32_t insertion, const std::string& app,
                    SecureState state) {
  std::lock_guard<std::mutex> g(g_stateMutex);
  States()[StateKey(serial, insertion, app)] = state;
}

bool RightsAllow(ULONG rights, SecureState state) {
  // SECURE_ANYONE_ACCOUNT must match exactly; any other value is treated as account bits. For
  // example, user|admin rights with only the admin logged in are allowed.
  if (rights == SECURE_ANYONE_ACCOUNT) return true;
  if ((rights & SECURE_USER_ACCOUNT) && state.user) return true;
  if ((rights & SECURE_ADM_ACCOUNT) && state.admin) return true;
  return false;
}

ULONG InjectedFault(const char* name) {
  return store::FaultList(store::KeyStore::DefaultRoot()).Take(name);
}

ULONG PutBytes(const Bytes& data, BYTE* out, ULONG* outLen) {
  if (!outLen) return SAR_INVALIDPARAMERR;
  ULONG need = static_cast<ULONG>(data.size());
  // With a null buffer, the size is reported with SAR_OK and nothing is copied.
  if (!out) {
    *outLen = need;
    return SAR_OK;
  }
  if (*outLen < need) {
    *outLen = need;
    return SAR_BUFFER_TOO_SMALL;
  }
  if (need) std::memcpy(out, data.data(), need);
  *outLen = need;
  return SAR_OK;
}

Bytes NameList(const std::vector<std::string>& names) {
  Bytes out;
  for (const auto& n : names) {
    out.insert(out.end(), n.begin(), n.end());
    out.push_back(0);
  }
  out.push_back(0);
  // An empty list is the single terminating NUL.
  return out;
}

bool ArgString(const char* s, size_t max, std::string& out) {
  if (!s) return false;
  size_t n = strnlen(s, max + 1);
  if (n > max) return false;
  out.assign(s, n);
  return true;
}

Bytes Low32(const BYTE* field64) {
  // Reads bytes 32 to 63 of a 64-byte field.
  return Bytes(field64 + 32, field64 + 64);
}

void PutRight(BYTE* field, size_t width, const Bytes& value) {
  std::memset(field, 0, width);
  size_t n = std::min(width, value.size());
  // Right-aligns the value after zero fill. A 32-byte value lands in bytes 32 to 63 of a 64-byte
  // field, and a value longer than the width keeps only its last width bytes.
  std::memcpy(field + width - n, value.data() + value.size() - n, n);
}

}  // namespace ukey::skf
