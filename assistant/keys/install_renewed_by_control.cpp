/*
 * Writes the renewed signing certificate and then the encryption certificate into the CSP through
 * the certificate control. Either one is skipped when it is too short.
 */
#include "assistant/keys/install_renewed_by_control.h"

#include "assistant/keys/control_call.h"
#include "components/cert_control/contract.h"

int InstallRenewedCertsByControl(MainWindowKeys& window, const std::string& cspName,
                                 const std::string& signCert, const std::string& encCert) {
  using platform::dispatch::Variant;
  // E.g. an empty encryption certificate is skipped, and the result is 0 if the signing
  // certificate was written.
  constexpr size_t kShortest = 512;
  bool written = false;
  if (signCert.size() > kShortest) {
    if (!ControlSaysYes(window.certControl, certcontrol::kWriteCertificate,
                        {Variant(cspName), Variant(signCert)}))
      return kRenewSignRefused;
    written = true;
  }
  if (encCert.size() > kShortest) {
    // A refused encryption certificate returns its code even though the signing certificate is
    // already written.
    if (!ControlSaysYes(window.certControl, certcontrol::kWriteCertificate,
                        {Variant(cspName), Variant(encCert)}))
      return kRenewEncRefused;
    written = true;
  }
  return written ? 0 : kRenewNoCertificate;
}
