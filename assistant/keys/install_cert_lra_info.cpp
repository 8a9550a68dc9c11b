/*
 * Installs an issued certificate by algorithm. SM2 checks the media text, writes the signing
 * certificate through the SKF control, and then imports any installation parts through
 * ImportByControl. RSA installs the PKCS#7 response part through the enrollment objects, then any
 * envelope part through the certificate control. An unknown algorithm gets a fixed error.
 */
#include "assistant/keys/install_cert_lra_info.h"

#include "assistant/core/diag_log.h"
#include "assistant/keys/control_call.h"
#include "assistant/keys/control_keys.h"
#include "assistant/keys/import_by_control.h"
#include "assistant/keys/install_rsa_response.h"
#include "assistant/keys/lra_info.h"
#include "components/cert_control/contract.h"

namespace {

using platform::dispatch::Variant;

int InstallSm2(MainWindowKeys& window, const std::string& media, const std::string& signCert,
               const std::string& lraInfo) {
  LogCall("----------SM2证书安装------------");
  // Empty media, or media with none of the marks, is refused before the control is called.
  if (media.empty() || !PassesSm2MediaTest(media)) {
    window.errorText = "不支持VARED发证";
    return kInstallNotSm2Media;
  }
  if (!ControlSaysYes(window.skfControl, skfcontrol::kWriteCertificate,
                      {Variant(media), Variant(skfcontrol::kContainer), Variant(int32_t{2}),
                       Variant(signCert)}))
    return ControlCode(window.skfControl, skfcontrol::kLastError);
  if (lraInfo.empty()) return 0;
  return ImportByControl(window, media, lraInfo);
}

int InstallEnvelope(MainWindowKeys& window, const std::string& csp, const std::string& container,
                    const std::string& signCert, const std::string& envelope) {
  platform::dispatch::Dispatch* control = window.certControl;
  // Without a '|', the whole envelope goes to the control in one call with the default user PIN.
  if (envelope.find('|') == std::string::npos) {
    if (ControlSaysYes(control, certcontrol::kInstallEnvelope,
                       {Variant(csp), Variant(container), Variant(int32_t{1}), Variant(envelope),
                        Variant(kDefaultUserPin)}))
      return 0;
    return ControlCode(control, certcontrol::kLastErrorCode);
  }
  std::vector<std::string> f = SplitLraInfo(envelope);
  // Resizing to six fields makes any missing trailing fields empty strings instead of out-of-range
  // reads.
  f.resize(6);
  if (ControlSaysYes(control, certcontrol::kInstallEnvelopeFields,
                     {Variant(csp), Variant(signCert), Variant(f[0]), Variant(int32_t{0}),
                      Variant(container), Variant(SymmetricAlgorithmName(f[1])), Variant(f[2]),
                      Variant(f[3]), Variant(f[4]), Variant(f[5])}))
    return 0;
  // The control's error text goes into a message box, and its error code is returned.
  Variant text;
  CallControl(control, certcontrol::kLastErrorText, {}, text);
  window.ShowMessage("安装加密私钥数字信封失败: " + text.ToString().value_or(""));
  return ControlCode(control, certcontrol::kLastErrorCode);
}

int InstallRsa(MainWindowKeys& window, const std::string& csp, const std::string& container,
               const std::string& signCert, const std::string& lraInfo) {
  LogCall("----------RSA证书安装------------");
  // The split is at the first '|': "R|E1|E2" gives response "R" and envelope "E1|E2", which then
  // takes the field form. Without a '|', the whole text is the response.
  size_t bar = lraInfo.find('|');
  std::string response = lraInfo.substr(0, bar);
  std::string envelope = bar == std::string::npos ? std::string() : lraInfo.substr(bar + 1);
  int rc = InstallRsaResponse(window, response);
  LogCall("----------RSA证书证书安装1，返回码：" + std::to_string(rc));
  // The envelope is installed only after the response succeeded.
  if (rc == 0 && !envelope.empty())
    rc = InstallEnvelope(window, csp, container, signCert, envelope);
  LogCall("----------RSA证书安装2，返回码：" + std::to_string(rc));
  return rc;
}

}  // namespace

bool PassesSm2MediaTest(const std::string& media) {
  // Any single mark is enough, e.g. media containing "IC" passes on "I".
  for (const char* mark : {"国", "密", "I", "C", "卡"})
    if (media.find(mark) != std::string::npos) return true;
  return false;
}

// E.g. "1.2.156.10197.1.102" gives "SCB2"; an identifier in neither list is returned as it is.
std::string SymmetricAlgorithmName(const std::string& identifier) {
  for (const char* oid :
       {"1.2.156.10197.1.1000.103", "1.2.156.197.1.1000.103", "2.16.156.1.11000.3.33"})
    if (identifier == oid) return "SSF33";
  for (const char* oid : {"1.2.156.197.1.102", "1.2.156.197.1.1000.102", "1.2.156.10197.1.102",
                          "1.2.156.10197.1.1000.102"})
    if (identifier == oid) return "SCB2";
  return identifier;
}

int InstallCertLraInfo(MainWindowKeys& window, int algorithm, const std::string& media,
                       const std::string& container, const std::string& signCert,
                       const std::string& lraInfo) {
  int rc;
  if (algorithm == kInstallSm2) {
    rc = InstallSm2(window, media, signCert, lraInfo);
  } else if (algorithm == kInstallRsa) {
    // For RSA, `media` is passed as the CSP name.
    rc = InstallRsa(window, media, container, signCert, lraInfo);
  } else {
    window.errorText = "无效的加密介质设备类型.";
    rc = kInstallBadAlgorithm;
  }
  LogCall("----------InstallCertLraInfo安装证书结束-----------");
  return rc;
}
