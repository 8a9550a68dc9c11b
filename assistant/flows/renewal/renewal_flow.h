// CRenewalFlow: the certificate renewal ("延期") started by the main
// window's button 1110 and by the payment poll. It asks the service whether
// and how the certificate may be renewed, sends the holder to the payment
// page, installs the prepared renewal or makes a new key pair and installs
// the certificate issued for it, and reports every installation's outcome.
#pragma once

#include <string>

#include "assistant/flows/flow_host.h"
#include "assistant/flows/renewal/renewal_key.h"
#include "assistant/flows/renewal/renewal_state.h"

// The payment poll's timer and period.
inline constexpr int kRenewalPollTimer = 2001;
inline constexpr int kRenewalPollMs = 5000;

class CRenewalFlow {
 public:
  CRenewalFlow(FlowHost& host, RenewalState& state, RenewalKey& key);

  // The renewal button's handler: the whole flow, its outcome in the status
  // line. A press while a renewal runs is ignored.
  void StartRenewal();
  // One tick of the payment poll.
  void PollPayment();

  // /certApi/checkPay.xml: the answer's status ("1" paid, "0" not yet), its
  // code when that is not "200", "g" when no answer came.
  std::string CheckPayment(const std::string& orderNumber);
  // /certApi/installResult.xml; its answer is only logged.
  void ReportInstallResult(const std::string& orderNumber, const std::string& result,
                           const std::string& reason);
  // Makes a new key pair and request, has the service issue the certificate
  // and installs it: 0 or -8080 to -8086 (or the seal step's code).
  int RenewWithNewKey(const std::string& orderNumber, const std::string& type);

  // Re-runs after "tip" and after "seal" allowed per press of the button.
  static constexpr int kMaxTipReruns = 1;
  static constexpr int kMaxSealReruns = 1;

 private:
  void Run();
  void PreparedRenewal();
  void RekeyRenewal();
  void ShowEndDate();

  FlowHost& host_;
  RenewalState& state_;
  RenewalKey& key_;
  bool running_ = false;
  int tipReruns_ = 0;
  int sealReruns_ = 0;
  // Decided per run: the key counts as RSA, was re-formatted by this run.
  bool rsa_ = false;
  bool formatted_ = false;
  // The handleCert answer the branches act on.
  std::string msg_, onlyNum_, type_, status_, code_, tips_;
  std::string lraInfo_, signCert_, encCert_;
};
