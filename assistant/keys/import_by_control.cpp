/*
 * Writes the parts of a '|'-separated installation text through the SKF control: the encryption
 * key pair first, then the certificate. The first refused step stops the sequence and returns the
 * control's last error code. A part left empty is skipped.
 */
#include "assistant/keys/import_by_control.h"

#include "assistant/core/diag_log.h"
#include "assistant/keys/control_call.h"
#include "assistant/keys/control_keys.h"
#include "assistant/keys/lra_info.h"

int ImportByControl(MainWindowKeys& window, const std::string& media, const std::string& lraInfo) {
  using platform::dispatch::Variant;
  LogValue("lrainfo:\n" + lraInfo);
  // Text without a '|' has no parts, so it returns 0 with nothing written.
  if (lraInfo.find('|') == std::string::npos) return 0;
  std::vector<std::string> parts = SplitLraInfo(lraInfo);
  // The third part, when present, goes to the control with a "symmKey:\n" prefix; otherwise an
  // empty text is passed.
  std::string symmetricKey = parts.size() > 2 ? "symmKey:\n" + parts[2] : std::string();
  LogValue(parts[1]);
  // The key pair is written before the certificate, so a refused pair means the certificate is
  // never attempted.
  if (!parts[1].empty() && !ControlSaysYes(window.skfControl, skfcontrol::kWriteKeyPair,
                                           {Variant(media), Variant(skfcontrol::kContainer),
                                            Variant(parts[1]), Variant(symmetricKey)})) {
    int code = ControlCode(window.skfControl, skfcontrol::kLastError);
    LogValue("ImportEncKeyPair错误码：" + std::to_string(code));
    return code;
  }
  if (!parts[0].empty() && !ControlSaysYes(window.skfControl, skfcontrol::kWriteCertificate,
                                           {Variant(media), Variant(skfcontrol::kContainer),
                                            Variant(int32_t{1}), Variant(parts[0])})) {
    int code = ControlCode(window.skfControl, skfcontrol::kLastError);
    LogValue("ImportX509Cert错误码：" + std::to_string(code));
    return code;
  }
  return 0;
}
