// The PKCS#11 login through the libraries of "P11_SKF.ini": the first
// library that initialises and has a token takes the PIN; the session is
// closed and the library finalised and unloaded afterwards.
#pragma once

#include <string>

namespace cms {

// 0 when the token took the PIN; -1 with `error` set otherwise. With no
// token present an empty "error.txt" is left in the current folder.
int P11Login(const std::string& pin, std::string& error);

}  // namespace cms
