/*
 * Starts the PIN recovery for the key in the host. It refuses a key without certificates, resets
 * the recovery state and records the key's serial, then sends CertUnlockApply with the key's data
 * and its reformatted end of validity. The answer's type and status choose what follows: an upload
 * address, the unlock page with a service code, the SMS page with a number prefix, or the unlock
 * page waiting for a code.
 */
#include "assistant/flows/unlock/unlock_flow.h"

#include "assistant/core/diag_log.h"
#include "assistant/flows/unlock/sms_verify_page.h"
#include "assistant/flows/unlock/unlock_answer.h"
#include "assistant/flows/unlock/unlock_ids.h"
#include "assistant/flows/unlock/unlock_page.h"
#include "assistant/flows/unlock/unlock_texts.h"
#include "assistant/flows/web_address.h"
#include "assistant/service/service_calls.h"

using namespace unlockids;

CUnlockFlow::CUnlockFlow(FlowHost& host, UnlockState& state, CUnlockPage& unlockPage,
                         CSmsVerifyPage& smsPage)
    : host_(host), state_(state), unlockPage_(unlockPage), smsPage_(smsPage) {}

std::string UnlockCertNotAfter(const std::string& notAfter) {
  // The date is the text up to the first blank: year, month and day
  // separated by "-".
  size_t dateEnd = notAfter.find(' ');
  // Without a blank, the whole text is the date and rest stays empty: "2030-12-1" gives
  // "20301201".
  std::string date = notAfter.substr(0, dateEnd);
  std::string rest = dateEnd == std::string::npos ? "" : notAfter.substr(dateEnd);
  std::string padded;
  size_t start = 0;
  for (int part = 0;; ++part) {
    size_t dash = date.find('-', start);
    std::string piece = date.substr(start, dash == std::string::npos ? dash : dash - start);
    // The first piece (the year) is never padded, and a two-digit or empty piece is kept as it
    // stands.
    if (part > 0 && piece.size() == 1) piece = "0" + piece;
    padded += piece;
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  for (char c : rest)
    if (c != '-' && c != ':' && c != ' ') padded += c;
  return padded;
}

void CUnlockFlow::StartUnlock() {
  KeyState& key = host_.GetKeyState();
  if (key.certCount <= 0) {
    host_.ShowTip("您的UKey中不存在数字证书，请联系我公司客服400-555-0100", "red");
    return;
  }
  // An SMS code already sent for this request stays good: the holder who
  // left the SMS page and came back types the code he received, while the
  // countdown still holds the button back.
  const std::string previousOrder = state_.onlyNum, previousSms = state_.SmsUniqued;
  state_.Clear();
  // ResetPin later resets only the key with this serial.
  state_.keySerial = key.deviceSerial;
  host_.ShowProgress("正在连接服务器,请稍候......");
  ClearUnlockAnswer();
  ServiceAnswer answer = servicecalls::CertUnlockApply(
      key.serialNumber, key.keyTypeTag, key.deviceSerial, UnlockCertNotAfter(key.notAfter));
  host_.CloseProgress();
  // Without an answer, code stays empty from Clear, so the failure text below reports -8001
  // together with the host's missing-answer text.
  if (answer.answered)
    TakeUnlockAnswer(state_,
                     {"code", "msg", "type", "status", "unlockNum", "phone", "url", "onlyNum"});
  else
    state_.msg = answer.missingText;
  // Only the same order number keeps the earlier SMS id; a new order starts with an empty one.
  if (!state_.onlyNum.empty() && state_.onlyNum == previousOrder) state_.SmsUniqued = previousSms;

  if (state_.code != "200") {
    std::string code = state_.code.empty() ? "-8001" : state_.code;
    host_.ShowTip(FormatTwo("找回密码失败，错误代码：%s，失败原因：%s。", code, state_.msg), "red");
    return;
  }
  LogValue("certUnlockApply: " + state_.type + " " + state_.status);
  // This branch does not return: after the address opens, the flow goes on to the unlock page with
  // no code, waiting for the code by phone.
  if (state_.type == "upload" && state_.status == "0") {
    // The holder uploads his documents there; the code follows by phone.
    OpenServiceAddress(host_, state_.url);
  } else if (state_.type == "unlock") {
    // Any status other than "0" ends the recovery here without showing a page or message.
    if (state_.status != "0") return;
    // Mode 3 makes ResetPin check the code edit again before it touches the key.
    state_.unlockMode = kModeCodeFromService;
    unlockPage_.PrepareForCode(state_.unlockNum, " ");
    host_.ShowFlowPage("CUnlockPage");
    return;
  } else if (state_.type == "phone") {
    if (state_.status != "0") return;
    // Seven characters of the reserved number; the holder completes the rest on the SMS page.
    smsPage_.PrepareForPhone(FirstCharacters(state_.phone, 7));
    host_.ShowFlowPage("CSmsVerifyPage");
    return;
  }
  // Reached after the upload branch and for any type not handled above, including "upload" with a
  // non-"0" status.
  unlockPage_.PrepareForCode("", unlocktexts::kCallCustomerService);
  host_.ShowFlowPage("CUnlockPage");
}
