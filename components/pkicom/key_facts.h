// What the key component reads from the plugged keys through the vendors'
// SKF libraries of "GM_SKF.ini": a key's serial and library, the list of
// present devices with the kind of their keys, and the PIN change.
#pragma once

#include <string>
#include <vector>

namespace pkicom {

struct KeyFacts {
  std::string serial;
  std::string library;     // the library's file name, as "GM_SKF.ini" names it
  std::string deviceName;  // the SKF device name
};

// The first device of the first library that sees one (or the device named
// `deviceName`). 0, or -1 with `error` set.
int ReadKeyFacts(const std::string& deviceName, KeyFacts& facts, std::string& error);

// The signing (`sign`) or encryption certificate of the first container
// that has one, on the first device (or the device named `deviceName`), read
// without a PIN. 0 with its DER, or -1 with `error` set.
int ReadCertificate(const std::string& deviceName, bool sign, std::vector<unsigned char>& der,
                    std::string& error);

struct DeviceEntry {
  std::string name;
  std::string serial;
  std::string kind;  // "SM2" or "RSA", by the signing certificate's key
  std::string library;
};

// Every present device of every library, with its signing key's kind.
std::vector<DeviceEntry> ListDevices();

// Changes the user PIN of the first device whose signing key is of `kind`
// ("SM2" or "RSA"; any device when empty) through its first application.
// 0, or -1 with `error` set (the key's retries left when it refused). A
// device of another kind is never touched.
int ChangeUserPin(const std::string& kind, const std::string& oldPin, const std::string& newPin,
                  std::string& error);

}  // namespace pkicom
