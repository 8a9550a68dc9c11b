/*
 * Self-registration writes keys under the classes root in a fixed sequence: the type library and
 * its two interfaces, the control and property page classes with their program ids, then two
 * component categories. Each step chains its writes with &&, so the first failed write stops the
 * step. RegisterServer then returns the error code for that step, and keys written before it stay
 * in place. UnregisterServer deletes the top-level keys, counting a key that is already absent as
 * deleted.
 */
#include "control/registration.h"

#include <string>

#include "control/qelmor_ids.h"
#include "platform/registry/registry.h"

namespace qelmor {

namespace reg = platform::registry;

namespace {

constexpr reg::Root kCr = reg::Root::kClassesRoot;

// The key is created before the value is written. An empty name sets the key's default value. Both
// calls must return kOk.
bool Set(const std::string& key, const std::string& name, const std::string& value) {
  return reg::CreateKey(kCr, key) == reg::kOk &&
         reg::SetValue(kCr, key, name, reg::Value::String(value)) == reg::kOk;
}

bool RegisterTypeLib() {
  // The key reads TypeLib\<library id>\1.0; its subkeys 409\win32, FLAGS and HELPDIR are written
  // below it.
  std::string lib = std::string("TypeLib\\") + kTypeLibId + "\\1.0";
  bool ok = Set(lib, "", kTypeLibHelp) && Set(lib + "\\409\\win32", "", kLibraryName) &&
            Set(lib + "\\FLAGS", "", "0") && Set(lib + "\\HELPDIR", "", "");
  for (auto [iid, name] :
       {std::pair{kDispatchIid, "_DQelmor"}, std::pair{kEventsIid, "_DQelmorEvents"}}) {
    std::string key = std::string("Interface\\") + iid;
    // Because of ok &&, once any write fails, the rest of this interface and all of the next one
    // are skipped.
    ok = ok && Set(key, "", name) &&
         Set(key + "\\ProxyStubClsid32", "", "{00020420-0000-0000-C000-000000000046}") &&
         Set(key + "\\TypeLib", "", kTypeLibId) && Set(key + "\\TypeLib", "Version", "1.0");
  }
  return ok;
}

// Writes the program id twice: under the class key, and as a top-level key whose CLSID subkey
// points back to the class. Only the control class (control true) also gets the TypeLib, Version
// and Control subkeys.
bool RegisterClass(const char* classId, const char* name, const char* progId, bool control) {
  std::string key = std::string("CLSID\\") + classId;
  bool ok = Set(key, "", name) && Set(key + "\\InprocServer32", "", kLibraryName) &&
            Set(key + "\\InprocServer32", "ThreadingModel", "Apartment") &&
            Set(key + "\\ProgID", "", progId) && Set(std::string(progId), "", name) &&
            Set(std::string(progId) + "\\CLSID", "", classId);
  if (control)
    ok = ok && Set(key + "\\TypeLib", "", kTypeLibId) && Set(key + "\\Version", "", "1.0") &&
         Set(key + "\\Control", "", "");
  return ok;
}

// Registers the category (its description under locale 1033), then marks
// the control class as implementing it.
bool DeclareCategory(const char* catid, const char* description) {
  return Set(std::string("Component Categories\\") + catid, "409", description) &&
         Set(std::string("CLSID\\") + kClassId + "\\Implemented Categories\\" + catid, "", "");
}

}  // namespace

uint32_t RegisterServer() {
  if (!RegisterTypeLib()) return kSelfRegTypeLib;
  if (!RegisterClass(kClassId, "Qelmor Control", kProgId, true) ||
      !RegisterClass(kPropPageClassId, "Qelmor Property Page", kPropPageProgId, false))
    return kSelfRegClass;
  // Categories are declared only after both classes were written; failure returns the generic
  // category code.
  if (!DeclareCategory(kCatidSafeForInitializing,
                       "Controls safely initializable from persistent data!") ||
      !DeclareCategory(kCatidSafeForScripting, "Controls safely scriptable!"))
    return kCategoryFailed;
  return 0;
}

uint32_t UnregisterServer() {
  // kNotFound counts as success, so unregistering twice, or after a partial registration, still
  // returns 0.
  auto gone = [](const std::string& key) {
    int rc = reg::DeleteKey(kCr, key);
    return rc == reg::kOk || rc == reg::kNotFound;
  };
  // Within each group && stops at the first failed delete, but the lib and classes groups are each
  // evaluated.
  bool lib = gone(std::string("TypeLib\\") + kTypeLibId) &&
             gone(std::string("Interface\\") + kDispatchIid) &&
             gone(std::string("Interface\\") + kEventsIid);
  bool classes = gone(std::string("CLSID\\") + kClassId) && gone(kProgId) &&
                 gone(std::string("CLSID\\") + kPropPageClassId) && gone(kPropPageProgId);
  // A type library failure is reported ahead of a class failure when both occur.
  if (!lib) return kSelfRegTypeLib;
  return classes ? 0 : kSelfRegClass;
}

}  // namespace qelmor
