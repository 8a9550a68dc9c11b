// The soft key's format library: the two entries a key vendor's format
// library offers.
//
//   int UKeyFormat_CountKeys(void)
//       the number of keys plugged in
//   int UKeyFormat_FormatCreateApp(const char* applicationName)
//       the one plugged key re-formatted: every application with its
//       containers, certificates and files removed, then an empty
//       application of that name with the PINs the key is shipped with.
//       0; -1 with no key, -2 with more than one, -3 for a bad name, or the
//       store's code of a key that cannot be changed.
#pragma once

extern "C" {
int UKeyFormat_CountKeys();
int UKeyFormat_FormatCreateApp(const char* applicationName);
}
