#include "platform/dispatch/dispatch.h"

#include <cctype>
#include <map>
#include <mutex>

#include "platform/library.h"

namespace platform::dispatch {
namespace {

std::string Normalise(const std::string& classId) {
  std::string s;
  for (char c : classId)
    if (c != '{' && c != '}' && !std::isspace(static_cast<unsigned char>(c)))
      s.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return s;
}

struct Registry {
  std::mutex mutex;
  std::map<std::string, Factory> factories;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // used until the process ends
  return *registry;
}

void RegisterFromLibrary(const char* classId, Dispatch* (*create)()) {
  if (!classId || !create) return;
  RegisterFactory(classId, [create] { return std::unique_ptr<Dispatch>(create()); });
}

}  // namespace

void RegisterFactory(const std::string& classId, Factory factory) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.factories[Normalise(classId)] = std::move(factory);
}

void UnregisterFactory(const std::string& classId) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.factories.erase(Normalise(classId));
}

std::unique_ptr<Dispatch> CreateInstance(const std::string& classId) {
  Factory factory;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.factories.find(Normalise(classId));
    if (it == r.factories.end()) return nullptr;
    factory = it->second;
  }
  return factory ? factory() : nullptr;
}

bool LoadComponentLibrary(const std::string& name) {
  library::Handle handle = library::Load(name);
  if (!handle) return false;
  auto registerComponents =
      reinterpret_cast<RegisterComponentsFn>(library::Symbol(handle, kRegisterComponentsExport));
  if (!registerComponents) {
    library::Free(handle);
    return false;
  }
  registerComponents(&RegisterFromLibrary);
  return true;
}

}  // namespace platform::dispatch
