// CIssueKeyOps: the certificate download and issue's face of the plugged
// key: the main window's key operations (its SKF session and hosted
// controls), the key type catalogue, the seal component and the vendor
// PKCS#11 library. What it shares with the renewal it asks the renewal's
// face for.
#pragma once

#include <string>

#include "assistant/flows/issue/issue_key.h"
#include "assistant/keys/p11_key.h"
#include "assistant/shell/renewal_key_ops.h"

class CMainDlg;

class CIssueKeyOps : public IssueKey {
 public:
  CIssueKeyOps(CMainDlg& window, CRenewalKeyOps& renewal) : window_(window), renewal_(renewal) {}

  int KeyTypeCode() override;
  bool IsRsa() override { return renewal_.IsRsa(); }
  std::string CspName() override { return renewal_.CspName(); }
  std::string EnumerateMedia() override;
  bool CheckMicrosoftCsp() override { return renewal_.CheckMicrosoftCsp(); }
  int PurgeCspContainers(const std::string& cspName) override {
    return renewal_.PurgeCspContainers(cspName);
  }
  std::string GenerateRsaRequest(const std::string& cspName) override {
    return renewal_.GenerateRsaRequest(cspName);
  }
  std::string RequestSm2ByControl(const std::string& media) override {
    return renewal_.RequestSm2(media);
  }
  std::string GenerateSm2Request(const std::string& library) override;
  std::string UpdateReqInfo(const std::string& library) override;
  int InstallCertLraInfo(int algorithm, const std::string& media, const std::string& container,
                         const std::string& signCert, const std::string& lraInfo) override;
  int InstallCertLraInfoNoPwd(const std::string& signCert, const std::string& encCert,
                              const std::string& lraInfo, int operation) override;
  int PostponeCertWithP11(const std::string& media, const std::string& signCert,
                          const std::string& encCert) override {
    return renewal_.PostponeWithP11(media, signCert, encCert);
  }
  bool KeepSigningCertificate(const std::string& signCert, bool rsa) override;
  int Reformat() override { return renewal_.Reformat(); }
  int EnumerateDevices(bool& sm2Device, std::string& deviceName) override;
  int MakeDeliveredSeals() override;
  void RemoveInstalledCertificate(const std::string& cspName, const std::string& media) override;

 private:
  CMainDlg& window_;
  CRenewalKeyOps& renewal_;
};
