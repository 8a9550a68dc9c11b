// The control's self-registration: the type library, the control's and the
// property page's classes and program ids, and the two component
// categories the control declares, in the registry hive; and their removal.
#pragma once

#include <cstdint>

namespace qelmor {

inline constexpr uint32_t kSelfRegTypeLib = 0x80040200u;  // SELFREG_E_TYPELIB
inline constexpr uint32_t kSelfRegClass = 0x80040201u;    // SELFREG_E_CLASS
inline constexpr uint32_t kCategoryFailed = 0x80004005u;  // the category step's failure
// The library's file name as the registry names it.
inline constexpr const char* kLibraryName = "libQelmor.so";

// 0 (S_OK) or one of the codes above.
uint32_t RegisterServer();
uint32_t UnregisterServer();

}  // namespace qelmor
