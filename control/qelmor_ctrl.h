// CQelmorCtrl: the browser control's method table over CMSEngine, the
// device listing and the PIN cache. Every method answers as the pages
// expect (BOOL false or an empty text on failure, the reason in
// GetLastErrorInfo); dispatch by identifier checks the argument count and
// types first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/cms/cms_engine.h"
#include "control/control_state.h"
#include "control/devices/cert_select_dlg.h"
#include "platform/dispatch/dispatch.h"

namespace qelmor {

// The error a write to a read-only property raises.
inline constexpr int kSetNotSupported = static_cast<int>(0x800A017Fu);

// What the control needs of the page's window: the certificate choice of
// "CSP" (CCertSelectDlg unless the host gives another) and the about box.
struct ControlWindow {
  cms::CertificateChooser chooseCertificate = ChooseCspCertificate;
  std::function<void()> aboutBox;
};

class CQelmorCtrl : public platform::dispatch::Dispatch {
 public:
  explicit CQelmorCtrl(ControlWindow window = {});

  int Invoke(int dispid, const std::vector<platform::dispatch::Variant>& args,
             platform::dispatch::Variant& result) override;
  int GetProperty(int dispid, platform::dispatch::Variant& value) override;
  int PutProperty(int dispid, const platform::dispatch::Variant& value) override;
  int IdOfName(const std::string& name, int& dispid) override;

  // Properties.
  std::string GetDevName() const { return {}; }
  void SetDevName(const std::string& entry);
  std::string GetDevPWD();
  void SetDevPWD(const std::string& pin) { state_.pin = pin; }

  // Methods, in dispatch order.
  bool Initialize(const std::string& providerName, const std::string& password);
  bool Sign(const std::string& content);
  bool Verify(const std::string& content, const std::string& signedData);
  bool Encrypt(const std::string& content, const std::string& certPem);
  bool Decrypt(const std::string& encryptedData);
  bool CertParse(const std::string& certPem);
  bool InitializeGM(const std::string& gmDllFileName, const std::string& password);
  bool GetAllCSPInfo();
  bool Digest(const std::string& srcData, int16_t algo);
  std::string GetLastErrorInfo(int32_t errorid) const;
  std::string GetCertVersion();
  std::string GetSerialNumber();
  std::string GetSignatureAlgorithm();
  std::string GetIssuer();
  std::string GetSubject();
  std::string GetNotBefore();
  std::string GetNotAfter();
  std::string GetKeyUsage();
  std::string GetCert();
  std::string GetCertEx(int16_t certType);
  std::string GetSubjectEx(const std::string& item);
  std::string GetIssuerEx(const std::string& item);
  bool SetPasswd(const std::string& szInterface, const std::string& szPasswd, int32_t lCKType);
  bool ClearPasswd();
  std::string GetCertInfo(const std::string& szCertPem, int32_t lItem, const std::string& szExOid);
  bool VerifyCert(const std::string& szCertPem);
  std::string SignEnvelope(const std::string& szData);
  std::string VerifySignEnvelope(const std::string& szSigned);
  bool EncryptFile(const std::string& strFromFile, const std::string& strEncFile,
                   const std::string& strCertPem);
  bool DecryptFile(const std::string& strEncFile, const std::string& strToFile);
  std::string GetExtensionInfo(const std::string& item);
  bool CertParsePfx(const std::string& strPathName, const std::string& strPassWord,
                    const std::string& strToWhere);
  std::string GetCertInfoPfx(const std::string& szPathName, int32_t lItem,
                             const std::string& szPassWord);
  bool GetUKeyList();
  bool SelectUKey(const std::string& strDevName, const std::string& strPWD);
  int32_t GetSKFUkeyList();
  std::string GetCertFromUKey(const std::string& strDevName);
  bool IsLogIn(const std::string& strDevName);
  std::string GetCertInfoEx(const std::string& szCertPem, int32_t lItem,
                            const std::string& szExOid);
  int32_t SetDevEvent();
  void AboutBox();

  const ControlState& State() const { return state_; }

 private:
  // A property's value as the control holds it (GetProperty hands it out
  // as script text).
  int ReadProperty(int dispid, platform::dispatch::Variant& value);
  // A fresh engine for one call, configured as the method needs.
  void Configure(cms::CMSEngine& engine, const std::string& interfaceName, const std::string& pin);
  bool Fail(const cms::CMSEngine& engine);
  // The parsed certificate, made from CurrentCert when there is none; null
  // (LastError set where parsing failed) when none can be had.
  X509* Certificate();
  void SelectEntry(const std::string& entry);
  std::string CertificateOfSelectedDevice();
  std::string InfoOf(const std::string& certText, int32_t item, const std::string& exOid,
                     X509* cert);

  ControlState state_;
  ControlWindow window_;
};

}  // namespace qelmor
