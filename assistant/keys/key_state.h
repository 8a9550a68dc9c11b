// The main window's record of the key that is plugged in: written by the
// device monitor and the flows on the UI thread, read by the certificate
// panel and the flows.
#pragma once

#include <string>

struct KeyState {
  int keyPresent = 0;  // 1 while an opened key is present
  int certCount = 0;   // 0 when no certificate could be read, 2 when the key's were read
  std::string keyTypeName;
  std::string keyTypeTag;
  std::string deviceSerial;
  std::string deviceLabel;
  std::string owner;
  std::string serialNumber;
  std::string notAfter;
  std::string notBefore;
  std::string daysLeft;
  std::string issuerName;
  std::string signatureAlgorithm;
  std::string organisationalUnit;
  std::string organisation;
  std::string province;
  std::string locality;
  std::string encryptionCertificate;
  std::string certificateText;

  // No key, no key type, no certificate.
  void Reset() { *this = KeyState{}; }
};
