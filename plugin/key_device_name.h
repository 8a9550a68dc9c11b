// The device name of a key by the name of the library it was found through.
#pragma once

#include <string>
#include <string_view>

std::string KeyDeviceName(std::string_view libraryName);
