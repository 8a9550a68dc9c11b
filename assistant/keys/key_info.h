// CKeyInfo: what the assistant read from the key that was plugged in last.
// One instance per process; its CSkfKey stays connected between reads.
#pragma once

#include <array>
#include <string>

#include "assistant/keys/skf_key.h"

struct KeyDeviceInfo {
  std::string deviceName;
  std::string serialNumber;
  std::string mediaDescription;  // "国密IC卡-<device name>-(<serial>)"
};

// The certificate items, in the order the callers index them.
enum CertItem {
  kCertOwner = 0,  // subject CN
  kCertSerial = 1,
  kCertNotBefore = 2,
  kCertNotAfter = 3,
  kCertDaysLeft = 4,
  kCertIssuer = 5,        // issuer CN
  kCertUnit = 6,          // subject OU
  kCertOrganisation = 7,  // subject O
  kCertAlgorithm = 8,     // signature algorithm identifier
  kCertProvince = 9,      // subject S
  kCertLocality = 10,     // subject L
  kCertUnused = 11,
  kCertSignPem = 12,
  kCertEncryptPem = 13,
};
inline constexpr size_t kCertItemCount = 14;
using KeyCertInfo = std::array<std::string, kCertItemCount>;

class CKeyInfo {
 public:
  static CKeyInfo& Instance();

  // Opens the key of type `keyType` through its SKF library and keeps what
  // it holds. True when the key was found and opened, even if its container
  // or certificates could not be read.
  bool ReadKey(int keyType);

  // True, with the device items, when the last ReadKey filled them.
  bool ReadDeviceInfo(KeyDeviceInfo& out) const;

  // True, with the fourteen items, when the last ReadKey found a signing
  // certificate (PEM of at least 64 characters) and decoded it.
  bool ReadCertInfo(KeyCertInfo& out) const;

  CSkfKey& Key() { return key_; }

 private:
  CKeyInfo() = default;

  CSkfKey key_;
  bool haveDevice_ = false;
  bool haveCert_ = false;
  KeyDeviceInfo device_;
  KeyCertInfo cert_;
};
