#include "assistant/keys/skf_functions.h"

#include "platform/library.h"

const char* ResolveSkfFunctions(void* library, SkfFunctions& out) {
  SkfFunctions found;
#define ORVA_SKF_RESOLVE(name)                                                          \
  found.name = reinterpret_cast<PFN_##name>(platform::library::Symbol(library, #name)); \
  if (!found.name) {                                                                    \
    out = SkfFunctions{};                                                               \
    return #name;                                                                       \
  }
  ORVA_SKF_FUNCTIONS(ORVA_SKF_RESOLVE)
#undef ORVA_SKF_RESOLVE
  out = found;
  return nullptr;
}
