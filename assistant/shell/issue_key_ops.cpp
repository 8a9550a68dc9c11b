/*
 * Implements the issue flow's key interface by passing each call to the key functions that take
 * the main window's key operations, or to the window's SKF control and seal component. Calls that
 * the header hands to the renewal face are not here. Methods that need the SKF control or the seal
 * component return empty, zero or a fixed code when the window does not have one.
 */
#include "assistant/shell/issue_key_ops.h"

#include "assistant/flows/seals/seal_steps.h"
#include "assistant/keys/control_keys.h"
#include "assistant/keys/csp_operations.h"
#include "assistant/keys/current_certificate.h"
#include "assistant/keys/generate_sm2_request.h"
#include "assistant/keys/install_cert_lra_info.h"
#include "assistant/keys/install_cert_lra_info_no_pwd.h"
#include "assistant/keys/key_type.h"
#include "assistant/keys/update_req_info.h"
#include "assistant/shell/main_dlg.h"
#include "assistant/shell/user_cert_store.h"

int CIssueKeyOps::KeyTypeCode() {
  return CurrentKeyType();
}

// The count from enumeration is dropped; with no SKF control the result is an empty string.
std::string CIssueKeyOps::EnumerateMedia() {
  platform::dispatch::Dispatch* control = window_.KeyOperations().skfControl;
  std::string media;
  int count = 0;
  if (control) EnumerateControlKeys(*control, media, count);
  return media;
}

std::string CIssueKeyOps::GenerateSm2Request(const std::string& library) {
  return ::GenerateSm2Request(window_.KeyOperations(), library);
}

std::string CIssueKeyOps::UpdateReqInfo(const std::string& library) {
  return ::UpdateReqInfo(window_.KeyOperations(), library);
}

int CIssueKeyOps::InstallCertLraInfo(int algorithm, const std::string& media,
                                     const std::string& container, const std::string& signCert,
                                     const std::string& lraInfo) {
  return ::InstallCertLraInfo(window_.KeyOperations(), algorithm, media, container, signCert,
                              lraInfo);
}

int CIssueKeyOps::InstallCertLraInfoNoPwd(const std::string& signCert, const std::string& encCert,
                                          const std::string& lraInfo, int operation) {
  return ::InstallCertLraInfoNoPwd(window_.KeyOperations(), signCert, encCert, lraInfo, operation);
}

// RSA certificates are registered in the user store first, but only LoadCertificate's outcome
// decides the result.
bool CIssueKeyOps::KeepSigningCertificate(const std::string& signCert, bool rsa) {
  if (rsa) RegisterUserCertificate(signCert);
  return LoadCertificate(signCert);
}

// Both outputs are reset first, so a missing SKF control reports no SM2 device, an empty name and
// a count of 0.
int CIssueKeyOps::EnumerateDevices(bool& sm2Device, std::string& deviceName) {
  sm2Device = false;
  deviceName.clear();
  platform::dispatch::Dispatch* control = window_.KeyOperations().skfControl;
  if (!control) return 0;
  int count = 0;
  EnumerateControlKeys(*control, deviceName, count);
  // The test searches all the text that enumeration wrote, so a match anywhere in it marks the
  // device as SM2.
  sm2Device = deviceName.find("HSIC") != std::string::npos ||
              deviceName.find("华申") != std::string::npos;
  return count;
}

int CIssueKeyOps::MakeDeliveredSeals() {
  platform::dispatch::Dispatch* seal = window_.SealComponent();
  // With no seal component this returns the nothing-to-write code rather than an error, so the
  // issue flow carries on.
  if (!seal) return kMakeSealsNothingToWrite;
  return ::MakeDeliveredSeals(*seal, renewal_);
}

void CIssueKeyOps::RemoveInstalledCertificate(const std::string& cspName,
                                              const std::string& media) {
  DeleteListedContainers(cspName, media);
}
