// Seal images drawn by the simulator itself: a 160 x 160 two-colour PNG
// (red on a transparent ground) of a company stamp, a legal
// representative's square seal or a signature stroke.
#pragma once

#include <string>

namespace authority {

// The PNG file's bytes; `kind` is "company", "legal" or "signature".
std::string DrawSealPng(const std::string& kind);

}  // namespace authority
