/*
 * Keeps one process-wide map from normalised class id to factory, filled by RegisterFactory and by
 * component libraries. CreateInstance turns a program id into a class id through the registry. It
 * then loads the class's InprocServer32 library once, which registers itself through
 * RegisterFromLibrary. Finally it copies the factory out under the lock and calls it outside.
 * RegisterClassLibrary writes the keys that LibraryOfClass and ClassIdOfProgId read back.
 */
#include "platform/dispatch/dispatch.h"

#include <cctype>
#include <map>
#include <mutex>
#include <set>

#include "platform/library.h"
#include "platform/registry/registry.h"

namespace platform::dispatch {
namespace {

namespace reg = platform::registry;

// Strips braces and whitespace and upper-cases the rest, so " {ab-c} " becomes "AB-C" and ids
// written either way share one map key.
std::string Normalise(const std::string& classId) {
  std::string s;
  for (char c : classId)
    if (c != '{' && c != '}' && !std::isspace(static_cast<unsigned char>(c)))
      s.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return s;
}

// Eight, four, four, four and twelve hexadecimal digits joined by hyphens,
// in braces or not.
bool IsClassId(const std::string& text) {
  const std::string s = Normalise(text);
  // That is 32 hex digits plus four hyphens.
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// The key of a class in HKEY_CLASSES_ROOT, spelled as installers write it.
std::string ClassKey(const std::string& classId) {
  return "CLSID\\{" + Normalise(classId) + "}";
}

// Returns the key's default value, or empty when it is missing, is not text, or is empty text.
std::string DefaultText(const std::string& key) {
  reg::Value value;
  if (reg::GetValue(reg::Root::kClassesRoot, key, "", value) != reg::kOk ||
      value.type() != reg::ValueType::kString)
    return {};
  return value.text();
}

struct Registry {
  std::mutex mutex;
  std::map<std::string, Factory> factories;
  // Component libraries that registered their classes already.
  std::set<std::string> loadedLibraries;
};

Registry& TheRegistry() {
  // Never deleted, so no destructor runs for it at exit.
  static Registry* registry = new Registry();  // used until the process ends
  return *registry;
}

void RegisterFromLibrary(const char* classId, Dispatch* (*create)()) {
  if (!classId || !create) return;
  // The library's raw object is wrapped, so whoever calls the factory owns it.
  RegisterFactory(classId, [create] { return std::unique_ptr<Dispatch>(create()); });
}

// Loads the library once per process: its registrations stay in force.
void LoadRegisteredLibrary(const std::string& library) {
  Registry& r = TheRegistry();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.loadedLibraries.count(library)) return;
  }
  // Not under the lock: the library registers its factories through it.
  if (!LoadComponentLibrary(library)) return;
  std::lock_guard<std::mutex> lock(r.mutex);
  r.loadedLibraries.insert(library);
}

}  // namespace

void RegisterFactory(const std::string& classId, Factory factory) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // A second registration for the same id replaces the first.
  r.factories[Normalise(classId)] = std::move(factory);
}

void UnregisterFactory(const std::string& classId) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.factories.erase(Normalise(classId));
}

bool ClassIdOfProgId(const std::string& progId, std::string& classId) {
  if (progId.empty()) return false;
  std::string found = DefaultText(progId + "\\CLSID");
  if (found.empty()) return false;
  classId = found;
  return true;
}

std::string LibraryOfClass(const std::string& classId) {
  if (!IsClassId(classId)) return {};
  return DefaultText(ClassKey(classId) + "\\InprocServer32");
}

int RegisterClassLibrary(const std::string& classId, const std::string& library,
                         const std::string& progId) {
  const std::string server = ClassKey(classId) + "\\InprocServer32";
  // Stops at the first failing step and returns its code. The program id's value is written braced
  // and upper-case.
  int rc = reg::CreateKey(reg::Root::kClassesRoot, server);
  if (rc == reg::kOk)
    rc = reg::SetValue(reg::Root::kClassesRoot, server, "", reg::Value::String(library));
  if (rc == reg::kOk && !progId.empty()) {
    const std::string key = progId + "\\CLSID";
    rc = reg::CreateKey(reg::Root::kClassesRoot, key);
    if (rc == reg::kOk)
      rc = reg::SetValue(reg::Root::kClassesRoot, key, "",
                         reg::Value::String("{" + Normalise(classId) + "}"));
  }
  return rc;
}

std::unique_ptr<Dispatch> CreateInstance(const std::string& classId) {
  std::string id = classId;
  // When the program id is unknown, `id` keeps the given text, so a factory registered under that
  // plain name can still be found.
  if (!IsClassId(id)) ClassIdOfProgId(classId, id);
  if (IsClassId(id)) {
    std::string library = LibraryOfClass(id);
    if (!library.empty()) LoadRegisteredLibrary(library);
  }
  Factory factory;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.factories.find(Normalise(id));
    if (it == r.factories.end()) return nullptr;
    // Copied so the factory runs with the lock released; a factory calling back into this registry
    // would otherwise block on it.
    factory = it->second;
  }
  return factory ? factory() : nullptr;
}

bool LoadComponentLibrary(const std::string& name) {
  library::Handle handle = library::Load(name);
  if (!handle) return false;
  auto registerComponents =
      reinterpret_cast<RegisterComponentsFn>(library::Symbol(handle, kRegisterComponentsExport));
  // Without the export, the library is freed and nothing is registered.
  if (!registerComponents) {
    library::Free(handle);
    return false;
  }
  registerComponents(&RegisterFromLibrary);
  return true;
}

}  // namespace platform::dispatch
