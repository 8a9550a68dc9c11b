/*
 * Adapts the main window to the renewal flow's RenewalKey interface and to SealWriteHost. Most
 * methods forward to free key functions, passing the window's key operations, its seal component
 * or the CSP name of the current key type, while the vendor PKCS#11 session is kept in p11_. Where
 * a component is missing, the methods return a fixed value instead of calling through: no seals,
 * no pairs, no devices, or kMakeSealsNothingToWrite. Failures reach the flow through the window's
 * shared error text.
 */
#include "assistant/shell/renewal_key_ops.h"

#include <algorithm>
#include <cctype>

#include "assistant/core/diag_log.h"
#include "assistant/flows/seals/seal_steps.h"
#include "assistant/keys/control_keys.h"
#include "assistant/keys/csp_operations.h"
#include "assistant/keys/current_certificate.h"
#include "assistant/keys/generate_rsa_request.h"
#include "assistant/keys/install_cert_lra_info.h"
#include "assistant/keys/install_renewed_by_control.h"
#include "assistant/keys/key_type.h"
#include "assistant/keys/reformat_key.h"
#include "assistant/keys/request_sm2_by_control.h"
#include "assistant/shell/main_dlg.h"
#include "assistant/shell/user_cert_store.h"

namespace {

// The application a re-formatted key is given.
constexpr const char* kRenewalApplication = "telusm2";
// The RSA CSPs take requests of provider type 1 (RSA full).
constexpr int kRsaFullProvider = 1;

// Each char goes through unsigned char before toupper, because passing a negative char to toupper
// is undefined.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

bool CRenewalKeyOps::IsRsa() {
  // A certificate signed with RSA on a model that has a CSP: the key is
  // reached through that CSP; everything else is an SM2 key through SKF.
  const std::string algorithm = Upper(window_.GetKeyState().signatureAlgorithm);
  // The test is case-insensitive, so "sha1WithRSAEncryption" becomes "SHA1WITHRSAENCRYPTION" and
  // matches "RSA"; a dotted identifier under the RSA prefix also matches.
  bool rsaCertificate = algorithm.find("RSA") != std::string::npos ||
                        algorithm.find("1.2.840.113549") != std::string::npos;
  return rsaCertificate && !CspNameFor(CurrentKeyType()).empty();
}

std::string CRenewalKeyOps::MediaText() {
  // For an RSA key this is the same text CspName returns.
  if (IsRsa()) return CspNameFor(CurrentKeyType());
  // The media description the window took when it read the key.
  return window_.GetKeyState().deviceLabel;
}

std::string CRenewalKeyOps::CspName() {
  return CspNameFor(CurrentKeyType());
}

int CRenewalKeyOps::DianjuSealCount() {
  // Without a seal component there is nothing to count, so the result is 0.
  platform::dispatch::Dispatch* seal = window_.SealComponent();
  return seal ? ::CountSeals(*seal) : 0;
}

std::vector<SealPair> CRenewalKeyOps::ReadSealPairs() {
  // An empty list is returned when the window has no seal component.
  std::vector<SealPair> pairs;
  platform::dispatch::Dispatch* seal = window_.SealComponent();
  if (!seal) return pairs;
  // ReadSeals fills the shared lists that TheSealLists returns, so it has to run before they are
  // read.
  ReadSeals(*seal);
  const SealLists& lists = TheSealLists();
  // Pairs stop at the shorter list: three names and two images give two pairs, and the extra name
  // is dropped.
  for (size_t i = 0; i < lists.names.size() && i < lists.images.size(); ++i)
    pairs.push_back({lists.names[i], lists.images[i]});
  return pairs;
}

bool CRenewalKeyOps::CheckMicrosoftCsp() {
  return ::CheckMicrosoftCsp();
}

int CRenewalKeyOps::PurgeCspContainers(const std::string& cspName) {
  return ::PurgeCspContainers(cspName);
}

std::string CRenewalKeyOps::GenerateRsaRequest(const std::string& cspName) {
  // RSA requests always go to the CSP with provider type 1.
  return ::GenerateRsaRequest(window_.KeyOperations(), cspName, kRsaFullProvider);
}

std::string CRenewalKeyOps::RequestSm2(const std::string& media) {
  return RequestSm2ByControl(window_.KeyOperations(), media);
}

int CRenewalKeyOps::InstallCertLraInfo(int algorithm, const std::string& media,
                                       const std::string& signCert, const std::string& lraInfo) {
  MainWindowKeys& keys = window_.KeyOperations();
  // Only an RSA install names the window's key container; any other algorithm passes an empty
  // container.
  std::string container = algorithm == kInstallRsa ? keys.containerName : std::string();
  return ::InstallCertLraInfo(keys, algorithm, media, container, signCert, lraInfo);
}

int CRenewalKeyOps::InstallRenewedByControl(const std::string& cspName,
                                            const std::string& signCert,
                                            const std::string& encCert) {
  return InstallRenewedCertsByControl(window_.KeyOperations(), cspName, signCert, encCert);
}

int CRenewalKeyOps::PostponeWithP11(const std::string& media, const std::string& signCert,
                                    const std::string& encCert) {
  int result = p11_.PostponeCertWithP11(media, signCert, encCert);
  // A non-zero result copies the PKCS#11 session's message into the window's error text, where the
  // flow reads it; on 0 the error text is left alone.
  if (result != 0) window_.ErrorText() = p11_.message;
  return result;
}

void CRenewalKeyOps::KeepSigningCertificate(const std::string& signCert, bool rsa) {
  // An RSA signing certificate is registered with the user store before it is loaded.
  if (rsa) RegisterUserCertificate(signCert);
  // The window's certificate text changes only when the certificate loads; on failure it keeps the
  // old one.
  if (LoadCertificate(signCert)) window_.GetKeyState().certificateText = signCert;
}

int CRenewalKeyOps::Reformat() {
  return ReformatKey(kRenewalApplication);
}

int CRenewalKeyOps::EnumerateDevices(bool& sm2Device) {
  // Cleared first, so it stays false when there is no control to enumerate.
  sm2Device = false;
  platform::dispatch::Dispatch* control = window_.KeyOperations().skfControl;
  if (!control) return 0;
  std::string media;
  int count = 0;
  EnumerateControlKeys(*control, media, count);
  // The device counts as SM2 when the enumerated media text contains either marker.
  sm2Device = media.find("HSIC") != std::string::npos || media.find("华申") != std::string::npos;
  return count;
}

void CRenewalKeyOps::KeepSealsForRemake() {
  // With no seal component nothing is read and the shared lists keep their previous contents.
  if (platform::dispatch::Dispatch* seal = window_.SealComponent()) ReadSeals(*seal);
}

int CRenewalKeyOps::RemakeKeySeals() {
  platform::dispatch::Dispatch* seal = window_.SealComponent();
  // With no seal component, nothing is written and the method reports that nothing was there to
  // write.
  if (!seal) return kMakeSealsNothingToWrite;
  return ::RemakeKeySeals(*seal, *this);
}

void CRenewalKeyOps::ShowProgress(const std::string& text) {
  // The waiting notice and error text belong to the window, so the seal steps and the window share
  // one pop-up and one message.
  window_.ShowProgress(text);
}

void CRenewalKeyOps::CloseProgress() {
  window_.CloseProgress();
}

std::string& CRenewalKeyOps::ErrorText() {
  return window_.ErrorText();
}
