// Loading vendor libraries by their Windows file names. "Name.dll" is looked
// up as "Name.so" in the install folder, then in the system folder, then by
// the default search of the dynamic loader.
#pragma once

#include <string>

namespace platform::library {

using Handle = void*;

// Null when the library cannot be found or loaded; LastError() says why.
Handle Load(const std::string& name);
void* Symbol(Handle handle, const char* name);
void Free(Handle handle);

// The host file that Load would open for `name`, empty when none exists.
std::string Locate(const std::string& name);

// The loader's words for the last failure of this thread.
std::string LastError();

}  // namespace platform::library
