// OnlineNewApply: a new certificate the holder applied for online and the
// authority approved, downloaded with the application record code and the
// download code.
#include <string>

#include "assistant/core/diag_log.h"
#include "assistant/flows/issue/issue_flow.h"
#include "assistant/flows/issue/issue_texts.h"
#include "assistant/flows/seals/seal_steps.h"
#include "assistant/keys/install_cert_lra_info.h"
#include "assistant/keys/lra_info.h"
#include "assistant/service/service_calls.h"
#include "platform/clock.h"

using namespace issuetexts;

namespace {

constexpr int kKeyHadCertificate = -8867;
constexpr int kNoKeyPlugged = -8868;
constexpr int kNoTypeAnswer = -8090;
constexpr int kCspList = -8065;
constexpr int kNotSm2Key = -8066;
constexpr int kShortRequest = -8062;
constexpr int kNoIssueAnswer = -8063;

// An answer that has both a code and a message (the JSON reading leaves a
// member that is missing, or not a text, empty).
bool Complete(const ServiceAnswer& answer) {
  CMyFun& r = CMyFun::Instance();
  return answer.answered && !r.code.empty() && !r.msg.empty();
}

}  // namespace

int CIssueFlow::OnlineNewApply(const std::string& uuid, const std::string& onlyNum,
                               const IssueHandOver& handOver) {
  outcome_ = {};
  KeyState& keyState = host_.GetKeyState();
  std::string& error = host_.ErrorText();
  CMyFun& r = CMyFun::Instance();
  // A key is plugged in when the device monitor took its type, also when
  // it holds no certificate yet (the window counts such a key as absent
  // for its certificate panel, but a new certificate is just what it
  // needs).
  if (key_.KeyTypeCode() == 0) return Fail(kNoKey, kNoKeyPlugged);
  if (auto when = issuedKeys_.Find(keyState.deviceSerial)) {
    std::string at = platform::clock::FormatLocal(
        platform::clock::TimePoint(std::chrono::seconds(*when)), "%Y-%m-%d %X");
    return Fail(FormatIssueText("您当前Ukey已于 %s 申请证书，请插入其他UKey下载证书", at, 0),
                kKeyHadCertificate);
  }

  ServiceAnswer type = servicecalls::GetCertTypeNewApply(uuid, onlyNum);
  if (!Complete(type)) return Fail(type.missingText, kNoTypeAnswer);
  if (r.code != "200") return Fail("错误消息：" + r.msg, IssueCodeResult(r.code));
  bool rsa = r.certType == "RSA";

  std::string cspName, request;
  if (rsa) {
    cspName = key_.CspName();
    if (!key_.CheckMicrosoftCsp()) return Fail(kCspListFailed, kCspList);
    host_.ShowProgress(kMakingRsaRequest);
    key_.PurgeCspContainers(cspName);
    request = key_.GenerateRsaRequest(cspName);
  } else {
    cspName = key_.EnumerateMedia();
    if (cspName.find("国密IC卡") == std::string::npos) return Fail(kInitialiseKey, kNotSm2Key);
    if (key_.KeyTypeCode() != 2603) return Fail(kBadKeyType, -5001);
    host_.ShowProgress(kMakingSm2Request);
    request = key_.GenerateSm2Request(kSm2Library2603);
  }
  host_.CloseProgress();
  if (request.size() < 32) return Fail(kBadRequest, kShortRequest);

  host_.ShowProgress(kApplying);
  ServiceAnswer issued = servicecalls::IssueCertNewApply(keyState.deviceSerial, cspName, request,
                                                         onlyNum, uuid, handOver.uniqueId);
  host_.CloseProgress();
  if (!Complete(issued)) return Fail(issued.missingText, kNoIssueAnswer);
  error = r.msg;
  if (r.code != "200") return IssueCodeResult(r.code);
  std::string signCert = r.signCert, encCert = r.encCert, lraInfo = r.lraInfo;

  auto reportFailure = [&](const char* pattern, int code) {
    servicecalls::InstallResultNewApply(onlyNum, uuid, "fail", FormatIssueText(pattern, "", code));
  };
  host_.ShowProgress(kInstalling);
  // The service's words of the issue ("证书签发成功") must not stand for a
  // failed installation: the key layer leaves its own.
  error.clear();
  int kind = LraInfoKind(lraInfo);
  if (kind < 0) {
    LogSuccess(lraInfo, 0);
    Fail("返回安装码证书LraInfo异常", -1);
    // The service issued a certificate that cannot be installed: it hears
    // so, as of any other failed installation.
    reportFailure("证书新办安装证书失败，错误码：%d", -1);
    return -1;
  }
  int installed = rsa ? key_.InstallCertLraInfo(kInstallRsa, cspName, "", signCert, lraInfo)
                      : key_.InstallCertLraInfoNoPwd(signCert, encCert, lraInfo, kind);
  host_.CloseProgress();
  if (installed != 0) {
    if (error.empty()) error = "安装证书失败";
    reportFailure("证书新办安装证书失败，错误码：%d", installed);
    return installed;
  }
  ReadOutcome(signCert, rsa);

  int pending = CollectDeliveredSeals(SealDelivery::kNewApplication);
  if (pending > 0) {
    int made = key_.MakeDeliveredSeals();
    if (made != 0) {
      reportFailure("证书新办电子签章制作失败，错误码：%d", made);
      return made;
    }
    outcome_.sealsMade = pending;
  }
  servicecalls::InstallResultNewApply(onlyNum, uuid, "success", "success");
  return 0;
}
