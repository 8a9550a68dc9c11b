// The installation information ("LraInfo") the authority sends beside an
// issued pair: "|"-separated parts (the encryption certificate, the
// encryption key pair, and for some answers more).
#pragma once

#include <string>
#include <vector>

inline constexpr int kLraPlainKeyPair = 5;      // two parts: Zere plain key pair
inline constexpr int kLraEnvelopedKeyPair = 4;  // three or more: KM enveloped pair
inline constexpr int kLraUnknown = -1;

// The kind by the number of parts: 5, 4 or -1.
int LraInfoKind(const std::string& info);

// The parts between the "|" characters, empty ones kept.
std::vector<std::string> SplitLraInfo(const std::string& info);
