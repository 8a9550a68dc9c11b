// DownloadWithCode: the authorization code the customer service gave the
// holder, for a key without a certificate or a renewal that could not run
// online.
#include <string>

#include "assistant/core/diag_log.h"
#include "assistant/flows/install_report.h"
#include "assistant/flows/issue/issue_flow.h"
#include "assistant/flows/issue/issue_texts.h"
#include "assistant/flows/seals/seal_steps.h"
#include "assistant/keys/install_cert_lra_info.h"
#include "assistant/service/service_calls.h"

using namespace issuetexts;

namespace {

constexpr int kReformatFailed = -8098;
constexpr int kNotSm2Media = -8079;
constexpr int kShortRequest = -8082;
constexpr int kNoDownloadAnswer = -8083;
constexpr int kNoOperateAnswer = -8084;
constexpr int kNoInstallCode = -8087;
constexpr int kNoSealAnswer = -8078;
constexpr int kNoTypeAnswer = -8090;

// Empties the answer record's fields of the XML calls of this entry, so that
// an answer lacking one never keeps an earlier call's value.
void ClearDownloadAnswer() {
  CMyFun& r = CMyFun::Instance();
  for (std::string* f : {&r.code, &r.msg, &r.type, &r.status, &r.lraInfo, &r.signCert,
                         &r.encCert, &r.onlyNum, &r.tips, &r.certType, &r.sealName1, &r.sealName2,
                         &r.sealName3, &r.sealName4, &r.sealName5, &r.seal1, &r.seal2, &r.seal3,
                         &r.seal4, &r.seal5})
    f->clear();
}

// A call's failure: code not "200" (its message and number, or -8091 with
// `zeroText` when the code is no number).
int AnswerFailure(std::string& errorText, const char* zeroText) {
  CMyFun& r = CMyFun::Instance();
  int result = IssueCodeResult(r.code);
  errorText = result == -8091 ? zeroText : r.msg;
  return result;
}

}  // namespace

int CIssueFlow::DownloadWithCode(const std::string& license) {
  if (CharacterCount(license) != 6) {
    downloadText_ = "请确认输入的授权码是否为6位!";
    return kBadLicense;
  }
  outcome_ = {};
  bool checked = false;
  int result = DownloadSteps(license, checked);
  host_.CloseProgress();
  const std::string& message = host_.ErrorText();
  if (result == 0)
    downloadText_ = "您的证书已制作成功，谢谢使用！";
  else if (!checked)
    downloadText_ = FormatIssueText("错误消息：%s，错误码：%ld", message, result);
  else if (result == -8081)
    downloadText_ = FormatIssueText("未发现证书国密介质，请致电客服400-555-0100，错误码：%ld", "", result);
  else if (result == kShortRequest)
    downloadText_ = FormatIssueText("产生证书请求失败，请致电客服400-555-0100，错误码：%ld", "", result);
  else if (result == -8086)
    downloadText_ = FormatIssueText("证书安装失败，请致电客服400-555-0100，错误码：%ld", "", result);
  else if (result == kNoInstallCode)
    downloadText_ = FormatIssueText("证书安装码未获取到，请致电客服400-555-0100，错误码：%ld", "", result);
  else if (result == kCspCheckFailed)
    downloadText_ = FormatIssueText("证书下载环境检测异常，请致电客服400-555-0100，错误码：%ld", "", result);
  else
    downloadText_ = FormatIssueText("证书下载申请失败，错误消息：%s，错误码：%ld", message, result);
  return result;
}

int CIssueFlow::DownloadSteps(const std::string& license, bool& checked) {
  KeyState& keyState = host_.GetKeyState();
  std::string& error = host_.ErrorText();
  CMyFun& r = CMyFun::Instance();

  // The certificate type and whether the key must be re-formatted.
  ClearDownloadAnswer();
  ServiceAnswer type = servicecalls::GetCertType(keyState.deviceSerial, license);
  if (!type.answered) return Fail(type.missingText, kNoTypeAnswer);
  if (r.code != "200") return AnswerFailure(error, "返回消息码异常");
  checked = true;

  bool rsa = key_.IsRsa();
  if (r.tips != "format") {
    if (r.certType == "RSA") rsa = true;
    if (r.certType == "SM2") rsa = false;
  } else {
    int formatted = key_.Reformat();
    if (formatted != 0) return Fail("签章制作初始化，转换Ukey失败!", kReformatFailed);
    LogSuccess("重装证书时创建应用成功", formatted);
    bool sm2Device = false;
    std::string deviceName;
    key_.EnumerateDevices(sm2Device, deviceName);
    if (sm2Device) {
      rsa = false;
      keyState.deviceLabel = deviceName;
    }
  }

  // The request on the key.
  std::string cspName, request;
  if (rsa) {
    if (!key_.CheckMicrosoftCsp()) return kCspCheckFailed;
    host_.ShowProgress(kMakingRsaRequest);
    cspName = key_.CspName();
    key_.PurgeCspContainers(cspName);
    request = key_.GenerateRsaRequest(cspName);
  } else {
    host_.ShowProgress(kMakingSm2Request);
    cspName = key_.EnumerateMedia();
    if (!PassesSm2MediaTest(cspName)) {
      host_.CloseProgress();
      error = "未发现证书国密介质";
      return kNotSm2Media;
    }
    request = key_.RequestSm2ByControl(cspName);
  }
  host_.CloseProgress();
  if (request.size() < 32) return kShortRequest;

  // The certificate for the request.
  host_.ShowProgress(kApplying);
  ClearDownloadAnswer();
  ServiceAnswer download = servicecalls::DownloadCert(keyState.deviceSerial, cspName, request, license);
  host_.CloseProgress();
  if (!download.answered)
    return Fail("系统未返回正常的证书申请结果，可能原因：网络是否正常", kNoDownloadAnswer);
  if (r.code != "200") return AnswerFailure(error, "证书申请返回消息码异常");
  std::string onlyNum = r.onlyNum, tips = r.tips, lraInfo = r.lraInfo, signCert = r.signCert;
  const std::string& kind = r.type;
  if ((kind == "sign" || kind == "recover" || kind == "install" || kind == "postpone") &&
      r.status == "0") {
    // Two steps: the service issues for the request when it is asked again.
    std::string operateType = kind;
    ClearDownloadAnswer();
    ServiceAnswer operate = servicecalls::OperateCert(operateType, onlyNum, request, cspName);
    if (!operate.answered)
      return Fail("系统未返回正常的证书下载结果，可能原因：网络是否正常", kNoOperateAnswer);
    if (r.code != "200") return AnswerFailure(error, "证书下载返回消息码异常");
    lraInfo = r.lraInfo;
    signCert = r.signCert;
    if (!r.tips.empty()) tips = r.tips;
    if (!r.onlyNum.empty()) onlyNum = r.onlyNum;
  }
  if (lraInfo.empty() || signCert.empty()) return Fail("证书安装码未获取到", kNoInstallCode);

  // The pair into the key.
  host_.ShowProgress(kInstalling);
  int installed = key_.InstallCertLraInfo(rsa ? kInstallRsa : kInstallSm2, cspName, "", signCert, lraInfo);
  host_.CloseProgress();
  if (installed != 0) {
    error = "安装证书错误";
    ReportInstallResult(onlyNum, "fail", FormatIssueText("安装证书错误，错误码：%d", "", installed));
    return installed;
  }
  ReadOutcome(signCert, rsa);

  // The seals that come with the certificate.
  if (tips == "seal") {
    host_.ShowProgress("正在下载电子签章,请稍候......");
    ClearDownloadAnswer();
    ServiceAnswer seals = servicecalls::DownloadSeal(onlyNum);
    host_.CloseProgress();
    if (!seals.answered)
      return Fail("系统未返回正常的电子签章下载结果，可能原因：网络是否正常", kNoSealAnswer);
    if (r.code != "200") return AnswerFailure(error, "签章下载返回消息码异常");
    int pending = CollectDeliveredSeals(SealDelivery::kSealDownload);
    int made = key_.MakeDeliveredSeals();
    if (made != 0) {
      // A certificate without its seals is of no use to the holder: it is
      // taken out again so that the download can be repeated.
      LogError("制作印章失败，删除下载的证书", -109);
      key_.RemoveInstalledCertificate(rsa ? cspName : key_.CspName(), cspName);
      error = "制作电子签章接口异常";
      return made;
    }
    outcome_.sealsMade = pending;
  }
  ReportInstallResult(onlyNum, "success", "success");
  return 0;
}
