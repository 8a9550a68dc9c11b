/*
 * Reads the current key through its SKF library into a process-wide singleton. ReadKey clears the
 * held data, opens the key, records the device details, and fills the certificate items when the
 * signing certificate loads. ReadDeviceInfo and ReadCertInfo only hand out what the last ReadKey
 * set.
 */
#include "assistant/keys/key_info.h"

#include "assistant/keys/current_certificate.h"
#include "assistant/keys/key_type.h"
#include "assistant/core/diag_log.h"

CKeyInfo& CKeyInfo::Instance() {
  static CKeyInfo* instance = new CKeyInfo();  // lives until the process ends
  return *instance;
}

// Everything is cleared first, so a failed read leaves nothing from a previous key.
bool CKeyInfo::ReadKey(int keyType) {
  haveDevice_ = false;
  haveCert_ = false;
  device_ = KeyDeviceInfo{};
  cert_ = KeyCertInfo{};

  OperationSupport support = SupportFor(KeyOperation::kReadKey, keyType);
  // Only keys whose read operation goes through SKF with a named library are read.
  if (support.access != KeyAccess::kSkf || support.library.empty()) return false;
  if (key_.InitKey(support.library) != 0) return false;

  int rc = key_.OpenKey();
  // A container or certificate failure still counts as a readable device, so only the certificate
  // items stay empty.
  if (rc != 0 && rc != kSkfContainerOrCertFailed) return false;

  LogSuccess("--------------------Initial--->OpenKey001-------------------", 0);
  device_.deviceName = key_.deviceName;
  device_.serialNumber = key_.serialNumber;
  device_.mediaDescription = MediaDescription(key_.deviceName, key_.serialNumber);
  haveDevice_ = true;
  WriteLog("--------------------Initial--->OpenKey002-------------------");

  // More than 63 characters, the same threshold ReadCertInfo applies.
  if (key_.signCertificate.size() > 63) {
    // Items are only taken from this key's own certificate: a text that does
    // not load must not leave the previous key's items on show.
    if (LoadCertificate(key_.signCertificate)) {
      cert_[kCertOwner] = CertField(3007);
      cert_[kCertSerial] = CertField(3031);
      cert_[kCertNotBefore] = CertField(3041);
      cert_[kCertNotAfter] = CertField(3042);
      cert_[kCertDaysLeft] = CertField(3043);
      cert_[kCertIssuer] = CertField(2007);
      cert_[kCertUnit] = CertField(3006);
      cert_[kCertOrganisation] = CertField(3005);
      cert_[kCertAlgorithm] = CertField(1003);
      cert_[kCertProvince] = CertField(3003);
      cert_[kCertLocality] = CertField(3004);
      cert_[kCertUnused].clear();
      cert_[kCertSignPem] = key_.signCertificate;
      cert_[kCertEncryptPem] = key_.encryptCertificate;
      haveCert_ = true;
      LogSuccess(cert_[kCertDaysLeft], 0);
    }
  }
  return true;
}

bool CKeyInfo::ReadDeviceInfo(KeyDeviceInfo& out) const {
  if (!haveDevice_) return false;
  out = device_;
  return true;
}

bool CKeyInfo::ReadCertInfo(KeyCertInfo& out) const {
  // The current certificate's length is checked again, so a key whose certificate has gone short
  // reports none.
  if (!haveCert_ || key_.signCertificate.size() < 64) return false;
  out = cert_;
  return true;
}
