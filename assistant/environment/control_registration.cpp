#include "assistant/environment/control_registration.h"

#include <cstdint>
#include <set>

#include "assistant/core/diag_log.h"
#include "assistant/markup/markup_doc.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

using SelfRegisterFn = uint32_t (*)();

}  // namespace

int RegisterSelfRegisteringControls(const std::string& registerXml) {
  CMarkupDoc doc;
  if (!doc.LoadFile(registerXml) || !doc.FindElement()) return 0;
  std::set<std::string> libraries;
  while (doc.FindChildElement()) {
    doc.EnterChild();
    std::string name = doc.AttributeValue("ocxName");
    std::string library = doc.AttributeValue("ocxFull");
    doc.ReturnToParent();
    // Site and UAC settings name no library; only a library of the
    // install or system folder is loaded, never one of the loader's search.
    if (name != "configUrl" && name != "configUac" && !library.empty() &&
        library.find_first_of("/\\") == std::string::npos &&
        !platform::library::Locate(library).empty())
      libraries.insert(library);
  }
  int registered = 0;
  for (const std::string& library : libraries) {
    platform::library::Handle h = platform::library::Load(library);
    auto selfRegister =
        h ? reinterpret_cast<SelfRegisterFn>(platform::library::Symbol(h, "DllRegisterServer"))
          : nullptr;
    // The library stays loaded: a component library may hold state for the
    // process, as its factories do.
    if (!selfRegister) continue;
    uint32_t rc = selfRegister();
    if (rc == 0) {
      ++registered;
      LogSuccess("DllRegisterServer " + library, 0);
    } else {
      LogError("DllRegisterServer " + library, static_cast<int>(rc));
    }
  }
  return registered;
}

bool RepairControlHostManifest() {
  std::string host = platform::paths::Join(platform::paths::InstallDir(), "qelmor-host");
  if (!platform::paths::FileExists(host)) return false;
  return platform::process::StartDetached(host, {"--install"}) > 0;
}
