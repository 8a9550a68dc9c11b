// SystemIssue: a certificate an operator of the authority prepared (a new
// issue, an update with a new key pair, or a renewal that keeps the key),
// started from the operator's web page.
#include <string>

#include "assistant/core/diag_log.h"
#include "assistant/flows/issue/issue_flow.h"
#include "assistant/flows/issue/issue_texts.h"
#include "assistant/flows/seals/seal_steps.h"
#include "assistant/keys/install_cert_lra_info.h"
#include "assistant/keys/lra_info.h"
#include "assistant/service/service_calls.h"

using namespace issuetexts;

namespace {

constexpr int kNoKeyPlugged = -8760;
constexpr int kBadAlgorithm = -8761;
constexpr int kNotSm2Key = -8762;
constexpr int kCspList = -8763;
constexpr int kShortRequest = -8765;
constexpr int kNoIssueAnswer = -8766;
constexpr int kNoOperator = -8767;
// The request of a renewal that keeps the key.
constexpr const char* kKeepKeyRequest = "111";

bool Complete(const ServiceAnswer& answer) {
  CMyFun& r = CMyFun::Instance();
  return answer.answered && !r.code.empty() && !r.msg.empty();
}

}  // namespace

int CIssueFlow::SystemIssue(const std::string& algorithm, const std::string& certId,
                            const IssueHandOver& handOver) {
  outcome_ = {};
  KeyState& keyState = host_.GetKeyState();
  std::string& error = host_.ErrorText();
  CMyFun& r = CMyFun::Instance();
  const std::string& issueType = handOver.issueType;
  if (handOver.adminId.empty()) return Fail("未正确收到发证操作人员的ID", kNoOperator);
  // A key is plugged in when the device monitor took its type, also when
  // it holds no certificate yet (the window counts such a key as absent
  // for its certificate panel, but a new certificate is just what it
  // needs).
  if (key_.KeyTypeCode() == 0) return Fail(kNoKey, kNoKeyPlugged);

  bool rsa = false;
  std::string cspName;
  if (algorithm == "RSA") {
    rsa = true;
    cspName = key_.CspName();
  } else if (algorithm == "SM2") {
    cspName = key_.EnumerateMedia();
    if (cspName.find("国密IC卡") == std::string::npos) return Fail(kInitialiseKey, kNotSm2Key);
  } else {
    // The operator's page names the algorithm; anything else cannot be
    // issued for.
    return Fail("无效的证书算法：" + algorithm, kBadAlgorithm);
  }
  LogSuccess(cspName, 0);
  LogSuccess(issueType, 0);

  std::string request;
  if (issueType == "postpone") {
    request = kKeepKeyRequest;
  } else if (rsa) {
    if (!key_.CheckMicrosoftCsp()) return Fail(kCspListFailed, kCspList);
    host_.ShowProgress(kMakingRsaRequest);
    key_.PurgeCspContainers(cspName);
    request = key_.GenerateRsaRequest(cspName);
  } else {
    int type = key_.KeyTypeCode();
    std::string library = type == 2603 ? kSm2Library2603 : type == 2604 ? kSm2Library2604 : "";
    if (library.empty()) return Fail(kBadKeyType, -5001);
    host_.ShowProgress(kMakingSm2Request);
    request = issueType == "update" ? key_.UpdateReqInfo(library) : key_.GenerateSm2Request(library);
  }
  host_.CloseProgress();
  // The renewal's "111" is the one short request the service takes.
  if (issueType != "postpone" && request.size() < 32) return Fail(kBadRequest, kShortRequest);

  host_.ShowProgress(kApplying);
  LogValue("------------IssueCertNew开始申请证书，发送http请求-----------------");
  ServiceAnswer issued = servicecalls::IssueCertSystem(keyState.deviceSerial, cspName, request,
                                                       certId, handOver.adminId);
  host_.CloseProgress();
  if (!Complete(issued)) return Fail(issued.missingText, kNoIssueAnswer);
  error = r.msg;
  if (r.code != "200") return IssueCodeResult(r.code);
  std::string signCert = r.signCert, encCert = r.encCert, lraInfo = r.lraInfo;

  auto report = [&](const std::string& result, const std::string& reason) {
    servicecalls::InstallResultSystem(certId, result, reason, handOver.adminId);
  };
  host_.ShowProgress(kInstalling);
  // The service's words of the issue ("证书签发成功") must not stand for a
  // failed installation: the key layer leaves its own.
  error.clear();
  const std::string& media = cspName;
  int installed = 0;
  if (issueType == "postpone") {
    installed = rsa ? key_.PostponeCertWithP11(media, signCert, encCert)
                    : key_.InstallCertLraInfo(kInstallSm2, media, "", signCert, lraInfo);
  } else {
    if (issueType == "update") LogSuccess(lraInfo, 0);
    int kind = LraInfoKind(lraInfo);
    if (issueType == "update" && kind < 0) {
      installed = rsa ? key_.PostponeCertWithP11(media, signCert, encCert)
                      : key_.InstallCertLraInfoNoPwd(signCert, encCert, lraInfo, 3);
    } else if (kind < 0) {
      Fail("返回证书安装码LraInfo异常", -1);
      LogSuccess(lraInfo, 0);
      report("fail", FormatIssueText("安装证书失败，错误消息：%s，错误码：%d", error, -1));
      return -1;
    } else {
      installed = rsa ? key_.InstallCertLraInfo(kInstallRsa, media, "", signCert, lraInfo)
                      : key_.InstallCertLraInfoNoPwd(signCert, encCert, lraInfo, kind);
    }
  }
  host_.CloseProgress();
  if (installed != 0) {
    if (error.empty()) error = "安装证书失败";
    report("fail", FormatIssueText("安装证书失败，错误消息：%s，错误码：%d", error, installed));
    return installed;
  }
  ReadOutcome(signCert, rsa);

  int pending = issueType == "postpone" ? 0 : CollectDeliveredSeals(SealDelivery::kSystemIssue);
  if (pending == 0) {
    LogCall("类似延期不需要制作签章strIssueType=" + issueType);
  } else {
    int made = key_.MakeDeliveredSeals();
    if (made != 0) {
      report("fail", FormatIssueText("证书发证电子签章制作失败，错误码：%d", "", made));
      return made;
    }
    outcome_.sealsMade = pending;
  }
  report("success", "success");
  return 0;
}
