// IssueKey: what the certificate download and issue needs of the plugged
// key beyond the main window's record of it: its type, algorithm and media
// text, the request makers, the installation paths, re-formatting, the seal
// step and the removal of a certificate just installed. The main window
// lends the real one; flow tests a scripted one.
#pragma once

#include <string>

class IssueKey {
 public:
  virtual ~IssueKey() = default;

  // The key type code of the plugged key (0: none).
  virtual int KeyTypeCode() = 0;
  // True for a key whose certificate is RSA through a CSP.
  virtual bool IsRsa() = 0;
  // The CSP name the key type catalogue gives for the key ("" when none).
  virtual std::string CspName() = 0;
  // The keys of the SKF control listed again; the media text of the last
  // one, "" when none answered.
  virtual std::string EnumerateMedia() = 0;

  virtual bool CheckMicrosoftCsp() = 0;
  virtual int PurgeCspContainers(const std::string& cspName) = 0;
  virtual std::string GenerateRsaRequest(const std::string& cspName) = 0;
  virtual std::string RequestSm2ByControl(const std::string& media) = 0;
  virtual std::string GenerateSm2Request(const std::string& library) = 0;
  virtual std::string UpdateReqInfo(const std::string& library) = 0;

  // The installation paths (Parts of the key layer by the same names).
  virtual int InstallCertLraInfo(int algorithm, const std::string& media,
                                 const std::string& container, const std::string& signCert,
                                 const std::string& lraInfo) = 0;
  virtual int InstallCertLraInfoNoPwd(const std::string& signCert, const std::string& encCert,
                                      const std::string& lraInfo, int operation) = 0;
  virtual int PostponeCertWithP11(const std::string& media, const std::string& signCert,
                                  const std::string& encCert) = 0;
  // Registers the new signing certificate (RSA) and makes it the current
  // certificate, whose fields the pages show; false when it does not decode.
  virtual bool KeepSigningCertificate(const std::string& signCert, bool rsa) = 0;

  // Re-formats the key and creates the application "telusm2": 0 or a code.
  virtual int Reformat() = 0;
  // The devices after a re-format: their number, whether one names an SM2
  // make ("HSIC", "华申") and that device's name.
  virtual int EnumerateDevices(bool& sm2Device, std::string& deviceName) = 0;

  // MakeSeals kind 2 with the pending seals: 0, -9191, -9192 or -9193.
  virtual int MakeDeliveredSeals() = 0;
  // Takes the certificate just installed out of the provider again.
  virtual void RemoveInstalledCertificate(const std::string& cspName,
                                          const std::string& media) = 0;
};
