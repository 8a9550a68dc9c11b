// Late-bound components: an object answers calls by dispatch identifier, and
// objects are made by class identifier from factories that the suite or a
// component library registers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/variant.h"

namespace platform::dispatch {

// Results of Invoke. Anything but kOk means the call raised an exception and
// `result` is not to be used.
inline constexpr int kOk = 0;
inline constexpr int kMemberNotFound = static_cast<int>(0x80020003u);
inline constexpr int kTypeMismatch = static_cast<int>(0x80020005u);
inline constexpr int kException = static_cast<int>(0x80020009u);
inline constexpr int kBadParamCount = static_cast<int>(0x8002000Eu);

class Dispatch {
 public:
  virtual ~Dispatch() = default;
  // Arguments in the order the method declares them.
  virtual int Invoke(int dispid, const std::vector<Variant>& args, Variant& result) = 0;
};

using Factory = std::function<std::unique_ptr<Dispatch>()>;

// Class identifiers compare without regard to case or surrounding braces.
void RegisterFactory(const std::string& classId, Factory factory);
void UnregisterFactory(const std::string& classId);

// A new object of the class, or null when no factory is registered for it.
std::unique_ptr<Dispatch> CreateInstance(const std::string& classId);

// Loads a component library (by file name, as platform::library finds it)
// and lets it register its classes. The library stays loaded for the life of
// the process, since its objects may outlive any one user.
bool LoadComponentLibrary(const std::string& name);

// What a component library exports to register its classes.
using RegisterClassFn = void (*)(const char* classId, Dispatch* (*create)());
using RegisterComponentsFn = void (*)(RegisterClassFn registerClass);
inline constexpr const char* kRegisterComponentsExport = "OrvaRegisterComponents";

}  // namespace platform::dispatch
