/*
 * Pure checks on a PIN string, plus a lookup from key type to a library file name; none of it
 * touches the key or keeps any state.
 */
#include "assistant/flows/pin/pin_rules.h"

bool PinLengthOk(const std::string& pin) {
  // Characters, not bytes: a continuation byte of UTF-8 starts none.
  size_t characters = 0;
  for (unsigned char c : pin)
    if ((c & 0xC0) != 0x80) ++characters;
  return characters >= 6 && characters <= 10;
}

bool PinCharactersOk(const std::string& pin) {
  for (char c : pin) {
    bool digit = c >= '0' && c <= '9';
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // The check goes byte by byte, so any byte of a non-ASCII character fails, while an empty
    // string passes.
    if (!digit && !letter) return false;
  }
  return true;
}

std::string PinLibraryFor(int keyType) {
  switch (keyType) {
    case 2603:
      return "SKFAPI20050.dll";
    case 2804:
      return "GXCASKF_HT.dll";
    case 2805:
      return "SKF_APP_XS.dll";
    default:
      return {};
  }
}
