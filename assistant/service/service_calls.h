// The service call catalogue: one function per call of the authority's web
// service. Each adds the call's fields in their fixed order, sends them with
// the call's sender, logs the answer, applies its family's acceptance test
// and reads the accepted answer into the answer record of CMyFun with the
// call's answer key. The flows use these functions and nothing lower.
#pragma once

#include <string>
#include <vector>

#include "assistant/service/my_fun.h"

// What a call leaves for its flow besides the answer record.
struct ServiceAnswer {
  // The answer passed its family's test (XML: begins with "<?xml"; JSON:
  // holds "code") and was read.
  bool answered = false;
  // The answer as it came back (UTF-8), or the decimal status, or "".
  std::string text;
  // The call's text for a missing answer; empty for the calls whose flows
  // word that case themselves.
  std::string missingText;

  // Answered with code "200".
  bool Succeeded() const { return answered && CMyFun::Instance().code == "200"; }
};

// One electronic seal on the key, sent as sealNameN / sealImgN.
struct SealPair {
  std::string name;
  std::string image;
};

namespace servicecalls {

// 1 /certApi/checkCert.xml
ServiceAnswer CheckCert(const std::string& signCertSn);
// 2 /certApi/handleCert.xml: the seal pairs first; isMainLock "true" when
// sealType is not empty.
ServiceAnswer HandleCert(const std::vector<SealPair>& seals, const std::string& signCertSn,
                         const std::string& certNotAfter, const std::string& ukeyType,
                         const std::string& ukeySn, bool isFirst, const std::string& sealType);
// 3 /certApi/operateCert.xml: cspName goes as Base64 of its UTF-8 form.
ServiceAnswer OperateCert(const std::string& type, const std::string& onlyNum,
                          const std::string& keyReq, const std::string& cspName);
// 4 /certApi/installResult.xml
ServiceAnswer InstallResult(const std::string& onlyNum, const std::string& result,
                            const std::string& reason);
// 5 /certApi/checkPay.xml
ServiceAnswer CheckPay(const std::string& onlyNum);
// 6 /certApi/incomplete.xml, through the socket sender; `macAddress` as
// GetMacAddress gave it (sent empty when there is none).
ServiceAnswer Incomplete(const std::string& signCertSn, const std::string& ukeyType,
                         const std::string& ukeySn, const std::string& certNotAfter,
                         const std::string& macAddress);
// 7 /certApi/downloadCert.xml: cspName as Base64 of its UTF-8 form.
ServiceAnswer DownloadCert(const std::string& ukeySn, const std::string& cspName,
                           const std::string& keyReq, const std::string& license);
// 8 /certApi/downloadSeal.xml
ServiceAnswer DownloadSeal(const std::string& onlyNum);
// 9 /certApi/getCertType.xml
ServiceAnswer GetCertType(const std::string& ukeySn, const std::string& license);
// 10 /unlockApi/certUnlockApply.xml
ServiceAnswer CertUnlockApply(const std::string& signCertSn, const std::string& ukeyType,
                              const std::string& ukeySn, const std::string& certNotAfter);
// 11 /unlockApi/checkPhone.xml
ServiceAnswer CheckPhone(const std::string& onlyNum, const std::string& phone);
// 12 /unlockApi/verify.xml
ServiceAnswer Verify(const std::string& onlyNum, const std::string& SmsUniqued,
                     const std::string& phoneCode);
// 13 /unlockApi/unlockInfoCheck.xml
ServiceAnswer UnlockInfoCheck(const std::string& onlyNum);
// 14 /unlockApi/unlockResult.xml: `reason` ("success" or "fail") goes as
// Base64 of its UTF-8 form.
ServiceAnswer UnlockResult(const std::string& onlyNum, const std::string& result,
                           const std::string& reason);
// 15 /unlockApi/forgetPhone.xml: every field of the unlock set read into
// `fields` (the answer record is left alone).
ServiceAnswer ForgetPhone(const std::string& onlyNum, UnlockFields& fields);
// 16 /ismpIssueApi/issueCert: cspName as plain text.
ServiceAnswer IssueCertSystem(const std::string& ukeySn, const std::string& cspName,
                              const std::string& keyReq, const std::string& certId,
                              const std::string& adminId);
// 17 /ismpIssueApi/installResult
ServiceAnswer InstallResultSystem(const std::string& certId, const std::string& result,
                                  const std::string& reason, const std::string& adminId);
// 18 /newApplyApi/issueCert: cspName as plain text.
ServiceAnswer IssueCertNewApply(const std::string& ukeySn, const std::string& cspName,
                                const std::string& keyReq, const std::string& onlyNum,
                                const std::string& uuid, const std::string& uniqueId);
// 19 /newApplyApi/installResult
ServiceAnswer InstallResultNewApply(const std::string& onlyNum, const std::string& uuid,
                                    const std::string& result, const std::string& reason);
// 20 /newApplyApi/getCertType
ServiceAnswer GetCertTypeNewApply(const std::string& uuid, const std::string& onlyNum);

}  // namespace servicecalls
