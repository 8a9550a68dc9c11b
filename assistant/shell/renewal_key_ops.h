// CRenewalKeyOps: the renewal's face of the plugged key, made of the main
// window's key operations (its SKF session and hosted controls), the key
// type catalogue, the seal component and the vendor PKCS#11 library.
#pragma once

#include <string>
#include <vector>

#include "assistant/flows/renewal/renewal_key.h"
#include "assistant/keys/p11_key.h"
#include "assistant/keys/seal_storage.h"

class CMainDlg;

class CRenewalKeyOps : public RenewalKey, public SealWriteHost {
 public:
  explicit CRenewalKeyOps(CMainDlg& window) : window_(window) {}

  bool IsRsa() override;
  std::string MediaText() override;
  std::string CspName() override;
  int DianjuSealCount() override;
  int XiangshengSealCount() override { return 0; }
  std::vector<SealPair> ReadSealPairs() override;
  bool CheckMicrosoftCsp() override;
  int PurgeCspContainers(const std::string& cspName) override;
  std::string GenerateRsaRequest(const std::string& cspName) override;
  std::string RequestSm2(const std::string& media) override;
  int InstallCertLraInfo(int algorithm, const std::string& media, const std::string& signCert,
                         const std::string& lraInfo) override;
  int InstallRenewedByControl(const std::string& cspName, const std::string& signCert,
                              const std::string& encCert) override;
  int PostponeWithP11(const std::string& media, const std::string& signCert,
                      const std::string& encCert) override;
  void KeepSigningCertificate(const std::string& signCert, bool rsa) override;
  int Reformat() override;
  int EnumerateDevices(bool& sm2Device) override;
  void KeepSealsForRemake() override;
  int RemakeKeySeals() override;

  // SealWriteHost: the window's waiting notice and error text.
  void ShowProgress(const std::string& text) override;
  void CloseProgress() override;
  std::string& ErrorText() override;

 private:
  CMainDlg& window_;
  CP11Key p11_;
};
