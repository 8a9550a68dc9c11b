// The calls of the service catalogue, each in the common shape: fields in
// their order, the call's sender, the answer logged, tested by its family
// and read with the call's answer key.
#include "assistant/service/service_calls.h"

#include <string_view>
#include <utility>

#include "assistant/core/diag_log.h"
#include "assistant/markup/markup_doc.h"
#include "assistant/service/service_address.h"
#include "assistant/service/service_request.h"

namespace servicecalls {
namespace {

// Chooses the acceptance test and the reader. An Xml answer must begin with "<?xml", while a Json
// answer need only contain "code".
enum class Family { Xml, Json };

// One catalogue row, held as a function-local constexpr in each call. This keeps the path, sender,
// family, answer key and missing-answer text beside the fields that call builds.
struct CallEntry {
  const char* path;
  SignedSender sender;
  Family family;
  const char* answerKey;  // nullptr: every field of the unlock set
  // Copied into every ServiceAnswer, answered or not; an empty string leaves the wording of a
  // missing answer to the flow.
  const char* missingText;
};

// Shared by handleCert, checkPay and certUnlockApply, so a change here changes all three.
constexpr const char* kRenewalMissing =
    "系统未返回正常的证书延期请求结果，可能原因：网络是否正常！";
// Shared by checkPhone and verify.
constexpr const char* kPhoneMissing =
    "系统未返回正常的检查手机号请求结果，可能原因：网络是否正常！";

using Fields = std::vector<std::pair<std::string, std::string>>;

// Adds `fields` to the request in the order given, sends it signed through the entry's sender and
// fills a ServiceAnswer. The AsAnsiText form of the answer is used for logging, the acceptance
// test and the unlock parse, while keyed answers are read from the unconverted UTF-8 text. Only an
// accepted answer touches the record or `unlock`; a failed test returns with `text` set and
// `answered` false.
ServiceAnswer Send(const CallEntry& entry, const Fields& fields, UnlockFields* unlock = nullptr) {
  CServiceRequest request;
  for (const auto& [name, value] : fields) request.AddParam(name, value);
  std::string url = ServiceUrl(entry.path);
  ServiceAnswer answer;
  answer.missingText = entry.missingText;
  // Only Incomplete uses the socket sender; every other row goes through SignedPost.
  answer.text = entry.sender == SignedSender::SocketPost ? request.SignedSocketPost(url)
                                                         : request.SignedPost(url);
  std::string ansi = CMyFun::AsAnsiText(answer.text);
  LogCall(ansi);
  // The test runs on the converted text, so a JSON answer passes when "code" appears anywhere in
  // it, even inside a value.
  answer.answered =
      entry.family == Family::Xml ? CMyFun::IsXmlAnswer(ansi) : CMyFun::IsJsonAnswer(ansi);
  if (!answer.answered) return answer;
  CMyFun& record = CMyFun::Instance();
  // A null key is used only by ForgetPhone. The converted text is parsed into a fresh document and
  // read into the caller's unlock fields, leaving the shared record as it was; with no `unlock`
  // given, the parse is discarded.
  if (entry.answerKey == nullptr) {
    CMarkupDoc doc;
    doc.ParseText(std::move(ansi));
    if (unlock) CMyFun::ReadUnlockAnswer(doc, *unlock);
  } else if (entry.family == Family::Xml) {
    record.ReadXmlAnswer(entry.answerKey, answer.text);
  } else {
    record.ReadJsonAnswer(entry.answerKey, answer.text);
  }
  return answer;
}

}  // namespace

// Sends only the signing certificate's serial; an accepted answer is read under the checkCert key.
ServiceAnswer CheckCert(const std::string& signCertSn) {
  static constexpr CallEntry entry{"/certApi/checkCert.xml", SignedSender::Post, Family::Xml,
                                   "checkCert",
                                   "系统未返回正常的检测证书请求结果，可能原因：网络是否正常！"};
  return Send(entry, {{"signCertSn", signCertSn}});
}

// Seals are numbered from 1 in vector order, each as a name then an image. Two seals give
// sealName1, sealImg1, sealName2, sealImg2, then the seven fixed fields; with no seals, only those
// seven are sent.
ServiceAnswer HandleCert(const std::vector<SealPair>& seals, const std::string& signCertSn,
                         const std::string& certNotAfter, const std::string& ukeyType,
                         const std::string& ukeySn, bool isFirst, const std::string& sealType) {
  static constexpr CallEntry entry{"/certApi/handleCert.xml", SignedSender::Post, Family::Xml,
                                   "handleCert", kRenewalMissing};
  Fields fields;
  for (size_t i = 0; i < seals.size(); ++i) {
    std::string n = std::to_string(i + 1);
    fields.emplace_back("sealName" + n, seals[i].name);
    fields.emplace_back("sealImg" + n, seals[i].image);
  }
  // isMainLock is derived, not passed: an empty sealType sends "false" and any other value sends
  // "true", while sealType itself still goes last.
  fields.insert(fields.end(), {{"signCertSn", signCertSn},
                               {"certNotAfter", certNotAfter},
                               {"isMainLock", sealType.empty() ? "false" : "true"},
                               {"ukeyType", ukeyType},
                               {"ukeySn", ukeySn},
                               {"isFirst", isFirst ? "true" : "false"},
                               {"sealType", sealType}});
  return Send(entry, fields);
}

// cspName goes as Base64 of its UTF-8 form, which Utf8Base64 empties for a name of 2048 bytes or
// more. A 2047-byte name still fits its buffer with the terminating zero.
ServiceAnswer OperateCert(const std::string& type, const std::string& onlyNum,
                          const std::string& keyReq, const std::string& cspName) {
  static constexpr CallEntry entry{"/certApi/operateCert.xml", SignedSender::Post, Family::Xml,
                                   "operateCert", "系统未返回正常的证书延期操作请求结果！"};
  return Send(entry, {{"type", type},
                      {"onlyNum", onlyNum},
                      {"keyReq", keyReq},
                      {"cspName", CMyFun::Utf8Base64(cspName)}});
}

// The empty missing text leaves the wording of a missing answer to the flow; the incomplete,
// download, forget-phone and both JSON install-result rows do the same.
ServiceAnswer InstallResult(const std::string& onlyNum, const std::string& result,
                            const std::string& reason) {
  static constexpr CallEntry entry{"/certApi/installResult.xml", SignedSender::Post, Family::Xml,
                                   "installResult", ""};
  return Send(entry, {{"onlyNum", onlyNum}, {"result", result}, {"reason", reason}});
}

ServiceAnswer CheckPay(const std::string& onlyNum) {
  static constexpr CallEntry entry{"/certApi/checkPay.xml", SignedSender::Post, Family::Xml,
                                   "checkPay", kRenewalMissing};
  return Send(entry, {{"onlyNum", onlyNum}});
}

// The only call through the socket sender; its answer is read under checkCertStatus, not a key
// named after its path.
ServiceAnswer Incomplete(const std::string& signCertSn, const std::string& ukeyType,
                         const std::string& ukeySn, const std::string& certNotAfter,
                         const std::string& macAddress) {
  static constexpr CallEntry entry{"/certApi/incomplete.xml", SignedSender::SocketPost, Family::Xml,
                                   "checkCertStatus", ""};
  return Send(entry, {{"signCertSn", signCertSn},
                      {"ukeyType", ukeyType},
                      {"ukeySn", ukeySn},
                      {"certNotAfter", certNotAfter},
                      {"macAddress", macAddress}});
}

// cspName is Base64 of its UTF-8 form here too, with the same 2048-byte bound.
ServiceAnswer DownloadCert(const std::string& ukeySn, const std::string& cspName,
                           const std::string& keyReq, const std::string& license) {
  static constexpr CallEntry entry{"/certApi/downloadCert.xml", SignedSender::Post, Family::Xml,
                                   "downloadCert", ""};
  return Send(entry, {{"ukeySn", ukeySn},
                      {"cspName", CMyFun::Utf8Base64(cspName)},
                      {"keyReq", keyReq},
                      {"license", license}});
}

// Only onlyNum is sent; the answer is read under the downloadSeal key.
ServiceAnswer DownloadSeal(const std::string& onlyNum) {
  static constexpr CallEntry entry{"/certApi/downloadSeal.xml", SignedSender::Post, Family::Xml,
                                   "downloadSeal", ""};
  return Send(entry, {{"onlyNum", onlyNum}});
}

// Reads under getCertType, while the new-application JSON call uses getCertType_new, so the two
// fill the record through different keys.
ServiceAnswer GetCertType(const std::string& ukeySn, const std::string& license) {
  static constexpr CallEntry entry{"/certApi/getCertType.xml", SignedSender::Post, Family::Xml,
                                   "getCertType",
                                   "系统未返回正常的证书检测结果，可能原因：网络是否正常"};
  return Send(entry, {{"ukeySn", ukeySn}, {"license", license}});
}

// Shares its missing-answer text with handleCert and checkPay.
ServiceAnswer CertUnlockApply(const std::string& signCertSn, const std::string& ukeyType,
                              const std::string& ukeySn, const std::string& certNotAfter) {
  static constexpr CallEntry entry{"/unlockApi/certUnlockApply.xml", SignedSender::Post,
                                   Family::Xml, "certUnlockApply", kRenewalMissing};
  return Send(entry, {{"signCertSn", signCertSn},
                      {"ukeyType", ukeyType},
                      {"ukeySn", ukeySn},
                      {"certNotAfter", certNotAfter}});
}

// checkPhone and verify share one missing-answer text.
ServiceAnswer CheckPhone(const std::string& onlyNum, const std::string& phone) {
  static constexpr CallEntry entry{"/unlockApi/checkPhone.xml", SignedSender::Post, Family::Xml,
                                   "checkPhone", kPhoneMissing};
  return Send(entry, {{"onlyNum", onlyNum}, {"phone", phone}});
}

ServiceAnswer Verify(const std::string& onlyNum, const std::string& SmsUniqued,
                     const std::string& phoneCode) {
  static constexpr CallEntry entry{"/unlockApi/verify.xml", SignedSender::Post, Family::Xml,
                                   "verify", kPhoneMissing};
  return Send(entry, {{"onlyNum", onlyNum}, {"SmsUniqued", SmsUniqued}, {"phoneCode", phoneCode}});
}

ServiceAnswer UnlockInfoCheck(const std::string& onlyNum) {
  static constexpr CallEntry entry{"/unlockApi/unlockInfoCheck.xml", SignedSender::Post,
                                   Family::Xml, "unlockInfoCheck",
                                   "系统未返回正常的解锁码激活信息，可能原因：网络是否正常！"};
  return Send(entry, {{"onlyNum", onlyNum}});
}

// Only `reason` is Base64-encoded; `result` and onlyNum go as given.
ServiceAnswer UnlockResult(const std::string& onlyNum, const std::string& result,
                           const std::string& reason) {
  static constexpr CallEntry entry{"/unlockApi/unlockResult.xml", SignedSender::Post, Family::Xml,
                                   "unlockResult",
                                   "系统未返回正常的提交结果，不影响您的正常使用！"};
  return Send(entry,
              {{"onlyNum", onlyNum}, {"result", result}, {"reason", CMyFun::Utf8Base64(reason)}});
}

// Passes `fields` to Send, whose null answer key routes the parsed answer to ReadUnlockAnswer
// instead of the shared record.
ServiceAnswer ForgetPhone(const std::string& onlyNum, UnlockFields& fields) {
  static constexpr CallEntry entry{"/unlockApi/forgetPhone.xml", SignedSender::Post, Family::Xml,
                                   nullptr, ""};
  return Send(entry, {{"onlyNum", onlyNum}}, &fields);
}

// The first JSON row: cspName goes plain, not Base64, and the answer is read under issueCert2.
ServiceAnswer IssueCertSystem(const std::string& ukeySn, const std::string& cspName,
                              const std::string& keyReq, const std::string& certId,
                              const std::string& adminId) {
  static constexpr CallEntry entry{"/ismpIssueApi/issueCert", SignedSender::Post, Family::Json,
                                   "issueCert2", "系统未返回正常的证书操作请求结果！"};
  return Send(entry, {{"ukeySn", ukeySn},
                      {"cspName", cspName},
                      {"keyReq", keyReq},
                      {"certId", certId},
                      {"adminId", adminId}});
}

// This call and InstallResultNewApply read under the same key, installResult_new, though their
// fields differ.
ServiceAnswer InstallResultSystem(const std::string& certId, const std::string& result,
                                  const std::string& reason, const std::string& adminId) {
  static constexpr CallEntry entry{"/ismpIssueApi/installResult", SignedSender::Post, Family::Json,
                                   "installResult_new", ""};
  return Send(entry,
              {{"certId", certId}, {"result", result}, {"reason", reason}, {"adminId", adminId}});
}

// Reads under issueCert, unlike the system call's issueCert2.
ServiceAnswer IssueCertNewApply(const std::string& ukeySn, const std::string& cspName,
                                const std::string& keyReq, const std::string& onlyNum,
                                const std::string& uuid, const std::string& uniqueId) {
  static constexpr CallEntry entry{"/newApplyApi/issueCert", SignedSender::Post, Family::Json,
                                   "issueCert", "系统未返回正常操作的请求数据"};
  return Send(entry, {{"ukeySn", ukeySn},
                      {"cspName", cspName},
                      {"keyReq", keyReq},
                      {"onlyNum", onlyNum},
                      {"uuid", uuid},
                      {"uniqueId", uniqueId}});
}

ServiceAnswer InstallResultNewApply(const std::string& onlyNum, const std::string& uuid,
                                    const std::string& result, const std::string& reason) {
  static constexpr CallEntry entry{"/newApplyApi/installResult", SignedSender::Post, Family::Json,
                                   "installResult_new", ""};
  return Send(entry,
              {{"onlyNum", onlyNum}, {"uuid", uuid}, {"result", result}, {"reason", reason}});
}

// Its missing text carries an extra leading label that the other rows' texts lack.
ServiceAnswer GetCertTypeNewApply(const std::string& uuid, const std::string& onlyNum) {
  static constexpr CallEntry entry{
      "/newApplyApi/getCertType", SignedSender::Post, Family::Json, "getCertType_new",
      "错误消息：系统未返回正常的证书检测结果，可能原因：网络是否正常！"};
  return Send(entry, {{"uuid", uuid}, {"onlyNum", onlyNum}});
}

}  // namespace servicecalls
