// What the PIN pages check before the key is touched, and which library
// reaches the plugged key.
#pragma once

#include <string>

// A PIN is 6 to 10 characters (whatever bytes each takes).
bool PinLengthOk(const std::string& pin);
// A new PIN may hold only the ASCII digits and letters.
bool PinCharactersOk(const std::string& pin);
// The SKF library for the PIN pages by key type (2603, 2804, 2805); empty
// for any other type.
std::string PinLibraryFor(int keyType);
