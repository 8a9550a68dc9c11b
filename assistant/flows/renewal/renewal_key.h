// RenewalKey: what the renewal needs of the plugged key beyond the main
// window's record of it: its algorithm and media text, its seals, request
// making, the three installation paths, re-formatting and the seal steps.
// The main window lends the real one; flow tests a scripted one.
#pragma once

#include <string>
#include <vector>

#include "assistant/service/service_calls.h"

class RenewalKey {
 public:
  virtual ~RenewalKey() = default;

  // True for an RSA key reached through a CSP, false for an SM2 key reached
  // through SKF.
  virtual bool IsRsa() = 0;
  // The CSP name (RSA) or the media description (SM2).
  virtual std::string MediaText() = 0;
  // The CSP name the key type catalogue gives for the key.
  virtual std::string CspName() = 0;
  // The seals on the key of the kinds "dianju" and "xiangsheng".
  virtual int DianjuSealCount() = 0;
  virtual int XiangshengSealCount() = 0;
  // The key's "dianju" seals with their names and images, in reading order.
  virtual std::vector<SealPair> ReadSealPairs() = 0;

  // The Microsoft CSP check: true when the computer's providers are usable.
  virtual bool CheckMicrosoftCsp() = 0;
  virtual int PurgeCspContainers(const std::string& cspName) = 0;
  virtual std::string GenerateRsaRequest(const std::string& cspName) = 0;
  virtual std::string RequestSm2(const std::string& media) = 0;

  // The installations: the issued pair (algorithm 0 SM2, 1 RSA), a renewed
  // RSA pair through the certificate control, and through PKCS#11.
  virtual int InstallCertLraInfo(int algorithm, const std::string& media,
                                 const std::string& signCert, const std::string& lraInfo) = 0;
  virtual int InstallRenewedByControl(const std::string& cspName, const std::string& signCert,
                                      const std::string& encCert) = 0;
  virtual int PostponeWithP11(const std::string& media, const std::string& signCert,
                              const std::string& encCert) = 0;
  // Registers the new signing certificate for the CSP's use and keeps it as
  // the window's current signing certificate.
  virtual void KeepSigningCertificate(const std::string& signCert, bool rsa) = 0;

  // Re-formats the key and creates the application "telusm2": 0 or a code.
  virtual int Reformat() = 0;
  // The devices after a re-format: their number and whether one of them
  // names an SM2 make ("HSIC", "华申").
  virtual int EnumerateDevices(bool& sm2Device) = 0;
  // Before a re-format: the key's seals read into the seal lists, so that
  // RemakeKeySeals can write them again afterwards.
  virtual void KeepSealsForRemake() = 0;
  // MakeSeals kind 1 with the seals kept: 0 or MakeSeals' code.
  virtual int RemakeKeySeals() = 0;
};
