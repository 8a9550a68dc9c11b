#include "control/cms/key_modules.h"

#include <openssl/err.h>

#include <cstdlib>
#include <map>

#include "components/engines/contract.h"
#include "control/cms/device_config.h"
#include "control/cms/engine_log.h"
#include "control/cms/messages.h"
#include "platform/library.h"

namespace cms {

const char* KeyModuleId(KeyModule module) {
  switch (module) {
    case KeyModule::kPkcs11RsaKey:
      return keymodules::kPkcs11RsaKeyId;
    case KeyModule::kCapi:
      return keymodules::kCapiId;
    case KeyModule::kGmEngine:
      return keymodules::kGmEngineId;
  }
  return "";
}

namespace {

// The engine of that identifier in the engine list (a structural reference),
// null when none is there.
ENGINE* Listed(const std::string& id) {
  for (ENGINE* e = ENGINE_get_first(); e; e = ENGINE_get_next(e)) {
    const char* name = ENGINE_get_id(e);
    if (name && id == name) return e;
  }
  return nullptr;
}

// The initialised modules of the process: one functional reference each.
std::map<KeyModule, ENGINE*>& Initialised() {
  static std::map<KeyModule, ENGINE*> modules;
  return modules;
}

}  // namespace

void ReleaseKeyModules() {
  for (auto& [module, e] : Initialised()) {
    ENGINE_finish(e);
    ENGINE_free(e);
  }
  Initialised().clear();
}

ENGINE* LoadKeyModule(KeyModule module, const std::string& application, std::string& error) {
  auto kept = Initialised().find(module);
  if (kept != Initialised().end()) {
    if (module == KeyModule::kGmEngine)
      ENGINE_ctrl_cmd_string(kept->second, keymodules::kApplicationCommand, application.c_str(), 0);
    return kept->second;
  }
  const char* loadMessage = module == KeyModule::kPkcs11RsaKey ? msg::kLoadPkcs11RsaKey
                            : module == KeyModule::kCapi       ? msg::kLoadCapi
                                                               : msg::kLoadGmEngine;
  const char* initMessage = module == KeyModule::kPkcs11RsaKey ? msg::kInitPkcs11RsaKey
                            : module == KeyModule::kCapi       ? msg::kInitCapi
                                                               : msg::kInitGmEngine;
  const std::string id = KeyModuleId(module);
  // A module this process loaded before is in the engine list and is taken
  // from there: libcrypto refuses to load one library twice while an engine
  // of it lives.
  ENGINE* e = Listed(id);
  if (!e) {
    ENGINE_load_dynamic();
    e = ENGINE_by_id("dynamic");
    // <system folder>\<name>.dll, the host file that stands for it.
    std::string path = platform::library::Locate("C:\\Windows\\System32\\" + id + ".dll");
    if (!e || !ENGINE_ctrl_cmd_string(e, "LIST_ADD", "1", 0) || path.empty() ||
        !ENGINE_ctrl_cmd_string(e, "SO_PATH", path.c_str(), 0) ||
        !ENGINE_ctrl_cmd_string(e, "LOAD", nullptr, 0)) {
      CMS_ENGINE_LOG("ENGINE load failed: " + id);
      ERR_clear_error();
      if (e) ENGINE_free(e);
      error = loadMessage;
      return nullptr;
    }
  }
  // The module lives for the process: an empty name tells it to take the
  // first device again rather than the one an earlier call named.
  if (module == KeyModule::kGmEngine)
    ENGINE_ctrl_cmd_string(e, keymodules::kApplicationCommand, application.c_str(), 0);
  if (!ENGINE_init(e)) {
    CMS_ENGINE_LOG("ENGINE_init failed: " + id);
    ENGINE_free(e);
    error = initMessage;
    return nullptr;
  }
  // Finished at exit, before libcrypto's own clean-up, so that the keys
  // and sessions the modules keep are given back.
  static bool atExit = std::atexit(ReleaseKeyModules) == 0;
  (void)atExit;
  Initialised()[module] = e;
  return e;
}

}  // namespace cms
