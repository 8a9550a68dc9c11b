// The GM/T 0016 functions the key layer binds in a vendor's SKF library.
#pragma once

#include "platform/skf/skf_functions.h"

using SkfFunctions = platform::skf::Functions;
inline constexpr int kSkfLoadFailed = platform::skf::kLoadFailed;

// Binds the 37 functions of the key layer from `library` (a
// platform::library handle) in their order. Returns nullptr when all were
// found, else the name of the first missing one; `out` is then left unbound,
// every function answering kSkfLoadFailed.
const char* ResolveSkfFunctions(void* library, SkfFunctions& out);
