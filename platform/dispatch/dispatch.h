// Late-bound components: an object answers calls and property reads and
// writes by dispatch identifier (and names its members for hosts that call by
// name); objects are made by class identifier, from the component library
// the registry names for the class or from factories that the suite or a
// component library registers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/variant.h"

namespace platform::dispatch {

// Results of the calls below. Anything but kOk means the call raised an exception and
// `result` is not to be used.
inline constexpr int kOk = 0;
inline constexpr int kMemberNotFound = static_cast<int>(0x80020003u);
inline constexpr int kTypeMismatch = static_cast<int>(0x80020005u);
inline constexpr int kUnknownName = static_cast<int>(0x80020006u);
inline constexpr int kException = static_cast<int>(0x80020009u);
inline constexpr int kBadParamCount = static_cast<int>(0x8002000Eu);

class Dispatch {
 public:
  virtual ~Dispatch() = default;
  // Arguments in the order the method declares them.
  virtual int Invoke(int dispid, const std::vector<Variant>& args, Variant& result) = 0;
  // Properties by dispatch id. An object without properties has no such
  // member.
  virtual int GetProperty(int dispid, Variant& value) {
    (void)dispid;
    (void)value;
    return kMemberNotFound;
  }
  virtual int PutProperty(int dispid, const Variant& value) {
    (void)dispid;
    (void)value;
    return kMemberNotFound;
  }
  // The dispatch id of the member called `name`, for hosts that call by
  // name; kUnknownName when the object has none of that name.
  virtual int IdOfName(const std::string& name, int& dispid) {
    (void)name;
    (void)dispid;
    return kUnknownName;
  }
};

using Factory = std::function<std::unique_ptr<Dispatch>()>;

// Class identifiers compare without regard to case or surrounding braces.
void RegisterFactory(const std::string& classId, Factory factory);
void UnregisterFactory(const std::string& classId);

// A new object of the class, or null when none can be made. The registry is
// asked first: when HKEY_CLASSES_ROOT\CLSID\{class id}\InprocServer32 names
// a component library (its default value, a file name as LoadComponentLibrary
// takes it), that library is loaded once and registers its factories. Then
// the factory registered for the class makes the object. A text that is not
// a class id is taken as a program id (see ClassIdOfProgId).
std::unique_ptr<Dispatch> CreateInstance(const std::string& classId);

// The class id that HKEY_CLASSES_ROOT\<progId>\CLSID names (its default
// value); false when the registry has none.
bool ClassIdOfProgId(const std::string& progId, std::string& classId);

// The component library registered for the class in the registry, empty when
// there is none.
std::string LibraryOfClass(const std::string& classId);

// Writes the class's registration (InprocServer32 naming `library`, and with
// a `progId` the program id's CLSID key); a registry result code, 0 on
// success.
int RegisterClassLibrary(const std::string& classId, const std::string& library,
                         const std::string& progId = {});

// Loads a component library (by file name, as platform::library finds it)
// and lets it register its classes. The library stays loaded for the life of
// the process, since its objects may outlive any one user.
bool LoadComponentLibrary(const std::string& name);

// What a component library exports to register its classes.
using RegisterClassFn = void (*)(const char* classId, Dispatch* (*create)());
using RegisterComponentsFn = void (*)(RegisterClassFn registerClass);
inline constexpr const char* kRegisterComponentsExport = "OrvaRegisterComponents";

}  // namespace platform::dispatch
