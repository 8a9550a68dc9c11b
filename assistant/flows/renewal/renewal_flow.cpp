/*
 * Runs the certificate renewal against the service and the plugged key, and reports the outcome in
 * the status line. StartRenewal allows one run at a time and resets the rerun counters, then Run
 * checks the certificate and asks handleCert how to proceed. A tip or seal answer re-runs once. A
 * pay answer opens the payment page and starts a poll, whose ticks (PollPayment) restart the
 * renewal once paid. The remaining types either install a prepared renewal or generate a new key
 * pair. Every service answer lands in the CMyFun singleton, so each call clears it first and the
 * later steps copy what they need.
 */
#include "assistant/flows/renewal/renewal_flow.h"

#include <cstdio>

#include "assistant/core/diag_log.h"
#include "assistant/flows/install_report.h"
#include "assistant/flows/renewal/incomplete_check.h"
#include "assistant/flows/unlock/unlock_answer.h"
#include "assistant/flows/web_address.h"
#include "assistant/keys/install_cert_lra_info.h"
#include "assistant/keys/install_renewed_by_control.h"
#include "assistant/service/service_calls.h"
#include "platform/ui/types.h"

namespace {

constexpr const char* kCaption = "提示";
constexpr const char* kNoCertificate = "您的UKey中不存在数字证书，请联系我公司客服400-555-0100";
constexpr const char* kRenewalNetwork = "系统未返回正常的证书延期请求结果，可能原因：网络是否正常！";
constexpr const char* kRenewing = "正在申请延期数字证书,请稍候......";
constexpr const char* kRenewedUntil = "您的证书成功延期至：";

// `pattern` with its one "%ld" replaced by `number` and its "%s" by `text`.
std::string FormatNumber(const char* pattern, long number, const std::string& text = "") {
  std::string out = pattern;
  size_t at = out.find("%ld");
  if (at != std::string::npos) out.replace(at, 3, std::to_string(number));
  at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, text);
  return out;
}

// Empties the answer record's fields a renewal answer is read into, so that
// a field the answer lacks never keeps an earlier call's value.
void ClearRenewalAnswer() {
  CMyFun& r = CMyFun::Instance();
  for (std::string* f : {&r.code, &r.msg, &r.type, &r.status, &r.url, &r.lraInfo, &r.signCert,
                         &r.encCert, &r.onlyNum, &r.tips, &r.tip})
    f->clear();
}

}  // namespace

CRenewalFlow::CRenewalFlow(FlowHost& host, RenewalState& state, RenewalKey& key)
    : host_(host), state_(state), key_(key) {}

void CRenewalFlow::StartRenewal() {
  // One renewal at a time: a press that arrives while one runs (from a
  // message box's loop, say) is not a second renewal.
  if (running_) return;
  // The counters reset per press, not per Run, so the recursive re-runs inside Run share one
  // limit.
  running_ = true;
  tipReruns_ = 0;
  sealReruns_ = 0;
  Run();
  // The flag is cleared only after Run and all its recursion return; a pay answer returns with
  // just the poll left running, so the poll's later StartRenewal is not blocked.
  running_ = false;
}

void CRenewalFlow::Run() {
  KeyState& key = host_.GetKeyState();
  if (key.certCount <= 0) {
    host_.ShowTip(kNoCertificate, "red");
    return;
  }
  // A 0 from IncompleteCheck stops here, and any message was already shown by it.
  if (IncompleteCheck(host_, kOperationRenewal) == 0) return;

  std::string certNotAfter = key.notAfter;
  host_.ShowProgress("正在检查当前证书是否存在,请稍候......");
  ClearRenewalAnswer();
  ServiceAnswer check = servicecalls::CheckCert(key.serialNumber);
  host_.CloseProgress();
  CMyFun& record = CMyFun::Instance();
  // answered tells a reply from no reply at all; a reply whose code is not 200 is a refusal and is
  // shown with the service's reason.
  if (!check.answered) {
    host_.ShowTip("系统未返回正常的检测证书请求结果，可能原因：网络是否正常！", "red");
    return;
  }
  if (record.code != "200") {
    LogError(check.text, AnswerCodeResult(record.code));
    host_.ShowTip(FormatTwo("您的证书检测失败，错误代码: %s，失败原因： %s。", record.code, record.msg),
                  "red");
    return;
  }
  // tipShown lives in RenewalState, so this check's tip appears once per program run, not once per
  // press.
  if (record.type == "tip" && !state_.tipShown) {
    host_.MessageBox(record.msg, kCaption, platform::ui::kMbOk);
    state_.tipShown = true;
  }

  rsa_ = key_.IsRsa();
  // The CSP check runs only for an RSA key without xiangsheng seals, and only while isFirst holds,
  // that is, before any re-run after a tip.
  if (rsa_ && key_.XiangshengSealCount() == 0 && state_.isFirst) {
    host_.ShowProgress("正在检测微软CSP,请稍候......");
    bool usable = key_.CheckMicrosoftCsp();
    host_.CloseProgress();
    if (!usable) {
      host_.ShowTip("您的电脑存在不可修复的加密算法错误，请联系我公司客服（400-555-0100）进行处理！",
                    "red");
      return;
    }
  }

  host_.ShowProgress("正在获取当前证书信息,请稍候......");
  std::vector<SealPair> seals;
  std::string sealType;
  if (key_.DianjuSealCount() > 0) {
    sealType = "dianju";
    // Seal images go only when an earlier seal answer asked for them, and the flag is cleared
    // after the call whatever the answer.
    if (state_.sendSealImages) seals = key_.ReadSealPairs();
  }
  ClearRenewalAnswer();
  ServiceAnswer handle = servicecalls::HandleCert(seals, key.serialNumber, certNotAfter,
                                                  key.keyTypeTag, key.deviceSerial,
                                                  state_.isFirst, sealType);
  host_.CloseProgress();
  state_.sendSealImages = false;
  if (!handle.answered) {
    host_.ShowTip(kRenewalNetwork, "red");
    return;
  }
  if (record.code != "200") {
    LogError(handle.text, AnswerCodeResult(record.code));
    host_.ShowTip(
        FormatTwo("您的证书申请延期失败，错误代码: %s，失败原因： %s。", record.code, record.msg),
        "red");
    return;
  }
  // These fields are copied into members because later calls (OperateCert in RenewWithNewKey, or a
  // recursive Run) clear the shared record, yet the branches still read them afterwards, for
  // example msg_ after a failed rekey.
  code_ = record.code;
  msg_ = record.msg;
  type_ = record.type;
  status_ = record.status;
  onlyNum_ = record.onlyNum;
  tips_ = record.tips;
  lraInfo_ = record.lraInfo;
  signCert_ = record.signCert;
  encCert_ = record.encCert;
  // Every answer that names the order keeps it, so that the installation's
  // result goes back under the order it belongs to.
  if (!onlyNum_.empty()) state_.orderNumber = onlyNum_;

  // A tip answer shows the message, sends isFirst false from then on and runs once more; with
  // kMaxTipReruns at 1, a second tip in the same press stops the flow.
  if (type_ == "tip") {
    host_.MessageBox(msg_, kCaption, platform::ui::kMbOk);
    state_.isFirst = false;
    if (tipReruns_ >= kMaxTipReruns) {
      LogValue("延期提示已显示，不再重复检测");
      return;
    }
    ++tipReruns_;
    Run();
  } else if (type_ == "seal") {
    state_.sendSealImages = true;
    if (sealReruns_ >= kMaxSealReruns) {
      state_.sendSealImages = false;
      LogValue("电子签章已上传，不再重复检测");
      return;
    }
    ++sealReruns_;
    Run();
  } else if (type_ == "pay") {
    // An answer that names no payment page leaves nothing to wait for. A
    // browser that does not start is no reason to stop: the holder may pay
    // on the page by other means, and the poll sees it.
    if (!IsWebAddress(record.url)) {
      OpenServiceAddress(host_, record.url);  // logs the refused address
      host_.ShowTip(kRenewalNetwork, "red");
      return;
    }
    // The flow continues in the poll: every kRenewalPollMs (5000 ms), PollPayment asks about the
    // order kept in state_.orderNumber.
    host_.OpenUrl(record.url);
    host_.StartTimer(kRenewalPollTimer, kRenewalPollMs);
    state_.polling = true;
  } else if (type_ == "sign" || type_ == "recover" || type_ == "install") {
    RekeyRenewal();
  } else if (type_ == "postpone") {
    PreparedRenewal();
  }
}

void CRenewalFlow::PreparedRenewal() {
  host_.ShowProgress(kRenewing);
  // A status of 1 means the prepared certificates are ready; anything else is reported as a failed
  // installation with the answer's code and message.
  if (status_ != "1") {
    std::string text = FormatTwo("证书延期失败!\n错误代码: %s\n失败原因: %s", code_, msg_);
    host_.CloseProgress();
    ReportInstallResult(state_.orderNumber, "fail", text);
    host_.ShowTip(text, "red");
    return;
  }
  std::string media = key_.MediaText();
  int result;
  // There are three install paths: RSA keys tagged ht go through the certificate control, other
  // RSA keys go through PKCS#11, and SM2 keys go through InstallCertLraInfo with the lraInfo.
  if (rsa_ && host_.GetKeyState().keyTypeTag == "ht")
    result = key_.InstallRenewedByControl(media, signCert_, encCert_);
  else if (rsa_)
    result = key_.PostponeWithP11(media, signCert_, encCert_);
  else
    result = key_.InstallCertLraInfo(kInstallSm2, media, signCert_, lraInfo_);
  host_.CloseProgress();
  if (result != 0) {
    std::string text =
        result == kRenewEncRefused
            ? "您的证书延期码安装失败，请重新点击证书延期，若失败请致电400-555-0100"
            : FormatNumber("您的证书延期失败,请致电400-555-0100,错误码: %ld", result);
    ReportInstallResult(state_.orderNumber, "fail", text);
    host_.ShowTip(text, "red");
    return;
  }
  ReportInstallResult(state_.orderNumber, "success", "success");
  ShowEndDate();
}

void CRenewalFlow::RekeyRenewal() {
  host_.CloseProgress();
  formatted_ = false;
  // The key is re-formatted only when the service asks for it (tips is format) and the key holds
  // seals of either kind; formatted_ then makes RenewWithNewKey write the kept seals back.
  if (tips_ == "format" && key_.DianjuSealCount() + key_.XiangshengSealCount() > 0) {
    // The seals are read before the re-format wipes the key's store.
    key_.KeepSealsForRemake();
    int result = key_.Reformat();
    if (result != 0) {
      ReportInstallResult(state_.orderNumber, "fail", "格式化UKey失败");
      host_.ShowTip("签章制作初始化，转换Ukey失败!", "red");
      return;
    }
    LogSuccess("HSIC格式化创建应用成功", result);
    bool sm2Device = false;
    int devices = key_.EnumerateDevices(sm2Device);
    // A re-formatted key that enumerates as SM2 is renewed as SM2 even if it counted as RSA
    // before.
    if (sm2Device) rsa_ = false;
    LogValue("HSIC格式化后枚举设备数量：" + std::to_string(devices) +
             ",国密设备：" + (sm2Device ? "是" : "否"));
    formatted_ = true;
  }
  host_.ShowProgress(kRenewing);
  // Uses this answer's onlyNum, or else the order kept from an earlier answer.
  int result = RenewWithNewKey(onlyNum_.empty() ? state_.orderNumber : onlyNum_, type_);
  host_.CloseProgress();
  if (result != 0) {
    std::string text = FormatNumber("证书延期操作失败,错误码: %ld,失败原因：%s", result, msg_);
    ReportInstallResult(state_.orderNumber, "fail", text);
    host_.ShowTip(text, "red");
    return;
  }
  ReportInstallResult(state_.orderNumber, "success", "success");
  ShowEndDate();
}

int CRenewalFlow::RenewWithNewKey(const std::string& orderNumber, const std::string& type) {
  host_.CloseProgress();
  std::string cspName = key_.CspName();
  std::string media = key_.MediaText();
  // An SM2 media text forces the SM2 path whatever IsRsa returned.
  if (media.find("国密IC卡") != std::string::npos) rsa_ = false;
  LogCall("---------------正在产生证书请求--------------");
  std::string request;
  if (rsa_) {
    host_.ShowProgress("正在产生RSA证书请求,请稍候......");
    key_.PurgeCspContainers(cspName);
    request = key_.GenerateRsaRequest(cspName);
  } else {
    host_.ShowProgress("正在产生SM2证书请求,请稍候......");
    // For SM2, the media text is both sent to the service as cspName and used for the
    // installation.
    cspName = media;
    if (!PassesSm2MediaTest(media)) {
      host_.CloseProgress();
      // Each failing step has its own code: -8080 the media test, -8081 an empty request, -8082 a
      // request under 32 bytes, -8084 no answer, -8085 a refusal, -8086 a failed install.
      return -8080;
    }
    request = key_.RequestSm2(media);
  }
  if (request.empty()) {
    host_.CloseProgress();
    LogError("申请证书产生请求失败.", -110);
    return -8081;
  }
  if (request.size() < 32) {
    host_.CloseProgress();
    LogError("申请证书产生的请求数据长度异常.", -110);
    return -8082;
  }

  host_.ShowProgress("正在申请数字证书,请稍候......");
  ClearRenewalAnswer();
  ServiceAnswer answer = servicecalls::OperateCert(type, orderNumber, request, cspName);
  host_.CloseProgress();
  if (!answer.answered) return -8084;
  CMyFun& record = CMyFun::Instance();
  if (record.code != "200") {
    LogError(answer.text, -107);
    std::string text = FormatTwo("证书申请延期失败!\n错误代码: %s\n失败原因: %s", record.code, record.msg);
    host_.MessageBox(text, kCaption, platform::ui::kMbOk);
    host_.ShowTip(text, "red");
    return -8085;
  }
  std::string signCert = record.signCert, lraInfo = record.lraInfo;
  host_.ShowProgress("正在安装数字证书,请稍候......");
  int installed =
      key_.InstallCertLraInfo(rsa_ ? kInstallRsa : kInstallSm2, cspName, signCert, lraInfo);
  host_.CloseProgress();
  if (installed != 0) {
    LogError("安装证书失败，返回值：" + std::to_string(installed), -107);
    return -8086;
  }
  key_.KeepSigningCertificate(signCert, rsa_);
  // Only after a re-format in this run are the seals kept before it written again, and their
  // result becomes the return value.
  if (formatted_) return key_.RemakeKeySeals();
  return 0;
}

void CRenewalFlow::ReportInstallResult(const std::string& orderNumber, const std::string& result,
                                       const std::string& reason) {
  ::ReportInstallResult(orderNumber, result, reason);
}

std::string CRenewalFlow::CheckPayment(const std::string& orderNumber) {
  ClearRenewalAnswer();
  ServiceAnswer answer = servicecalls::CheckPay(orderNumber);
  if (!answer.answered) {
    host_.ShowTip(kRenewalNetwork, "red");
    return "g";
  }
  host_.CloseProgress();
  CMyFun& record = CMyFun::Instance();
  // Returns the status on success and the code otherwise, so "1" means paid, "0" means wait, and
  // any other text ends the poll.
  return record.code == "200" ? record.status : record.code;
}

void CRenewalFlow::PollPayment() {
  // A tick during a running renewal is skipped, and the timer keeps running.
  if (running_) return;
  std::string paid = CheckPayment(state_.orderNumber);
  // "0" keeps the poll going; any other reply stops the timer, and only "1" restarts the renewal,
  // so "g" or an error code ends the poll without a retry.
  if (paid == "0") return;
  host_.StopTimer(kRenewalPollTimer);
  state_.polling = false;
  if (paid != "1") return;
  host_.BringToFront();
  StartRenewal();
}

void CRenewalFlow::ShowEndDate() {
  // The key is re-read first so that notAfter shows the new end date, not the one read before the
  // renewal.
  host_.RereadKey();
  host_.ShowTip(kRenewedUntil + host_.GetKeyState().notAfter, "blue");
}
