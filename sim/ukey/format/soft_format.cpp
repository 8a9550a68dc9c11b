/*
 * Counts the keys the store marks present, and re-formats the only present key. Both entries build
 * their own KeyStore, list its serials and keep those whose snapshot reads back with present set.
 * Formatting checks the name first, then refuses zero or several present keys. Inside one Modify
 * call on the remaining serial, it drops every application and adds one named application with the
 * shipped PINs and file-creation rights of 0xFF.
 */
#include "sim/ukey/format/soft_format.h"

#include <memory>
#include <string>
#include <vector>

#include "sim/ukey/store/key_store.h"

namespace {

constexpr char kShippedUserPin[] = "774209";
constexpr char kShippedAdminPin[] = "90417736";

// A serial whose snapshot fails or comes back null is left out of the list, so it does not make
// the count fail.
std::vector<std::string> PluggedKeys(const ukey::store::KeyStore& store) {
  std::vector<std::string> plugged;
  for (const std::string& serial : store.Serials()) {
    std::shared_ptr<const ukey::store::Key> key;
    if (store.Snapshot(serial, key) == 0 && key && key->present) plugged.push_back(serial);
  }
  return plugged;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int UKeyFormat_CountKeys() {
  ukey::store::KeyStore store;
  return static_cast<int>(PluggedKeys(store).size());
}

__attribute__((visibility("default"))) int UKeyFormat_FormatCreateApp(const char* applicationName) {
  std::string name = applicationName ? applicationName : "";
  // The name is checked before the store is touched, so -3 wins over -1 and -2.
  if (!ukey::store::ValidName(name)) return -3;
  ukey::store::KeyStore store;
  std::vector<std::string> plugged = PluggedKeys(store);
  if (plugged.empty()) return -1;
  if (plugged.size() > 1) return -2;
  // The lambda always returns 0, so any nonzero result is the store's own code for a key it could
  // not change.
  uint32_t rc = store.Modify(plugged.front(), [&](ukey::store::Key& key, bool&) -> uint32_t {
    key.apps.clear();
    ukey::store::Application app;
    app.name = name;
    app.user.Set(kShippedUserPin, true);
    app.admin.Set(kShippedAdminPin, true);
    app.createFileRights = 0xFF;
    key.apps.push_back(std::move(app));
    return 0;
  });
  return static_cast<int>(rc);
}

}  // extern "C"
