/*
 * Asks the service, before a flow goes on, whether the key's certificate has unfinished business,
 * and turns the answer into go (1) or stop (0). The answer is read back from the shared CMyFun
 * record, whose code, type and tip are emptied before the call. Only this answer's fields are read
 * afterwards.
 */
#include "assistant/flows/renewal/incomplete_check.h"

#include "assistant/core/diag_log.h"
#include "assistant/service/mac_address.h"
#include "assistant/service/service_calls.h"
#include "platform/ui/types.h"

namespace {

// The business an operation code stands for.
std::string BusinessOf(int operation) {
  return operation == kOperationRenewal ? "certPostpone" : "";
}

// Sent when the computer shows no hardware address; the field still goes.
constexpr const char* kNoMacAddress = "00-00-00-00-00-00";

std::string Replace(std::string pattern, const std::string& value) {
  size_t at = pattern.find("%s");
  if (at != std::string::npos) pattern.replace(at, 2, value);
  return pattern;
}

}  // namespace

std::string IncompleteBusinessList(const std::string& tip) {
  std::string list;
  if (tip.find("sealUpdate") != std::string::npos) list += "【签章变更】";
  if (tip.find("certPostpone") != std::string::npos) list += "【证书延期】";
  if (tip.find("certUpdate") != std::string::npos) list += "【证书变更】";
  return list;
}

int IncompleteCheck(FlowHost& host, int operation) {
  KeyState& key = host.GetKeyState();
  // A key with no certificate returns 0 at once, with no service call and no message.
  if (key.certCount <= 0) return 0;
  CMyFun& record = CMyFun::Instance();
  record.code.clear();
  record.type.clear();
  record.tip.clear();
  ServiceAnswer answer = servicecalls::Incomplete(key.serialNumber, key.keyTypeTag,
                                                  key.deviceSerial, key.notAfter,
                                                  GetMacAddress().value_or(kNoMacAddress));
  LogValue(answer.text);
  if (!answer.Succeeded()) return 0;
  // An answer of type handle lets the flow go on without a message.
  if (record.type == "handle") return 1;
  std::string message;
  if (record.type == "tip" && !record.tip.empty()) {
    LogValue(record.type);
    message = Replace(
        "系统查询到您的数字证书有%s业务未完成，请根据您的需要前往--->办事大厅--->证书服务功能模块进行"
        "处理，如有疑问请联系客服400-555-0100！",
        IncompleteBusinessList(record.tip));
    std::string business = BusinessOf(operation);
    // If the unfinished business is the one this operation performs, the flow goes on with no box:
    // for example, a renewal (kOperationRenewal) whose tip names certPostpone.
    if (!business.empty() && record.tip.find(business) != std::string::npos) return 1;
  }
  // Any other answer type shows the box and stops the flow.
  host.MessageBox(message, "提示", platform::ui::kMbOk);
  return 0;
}
