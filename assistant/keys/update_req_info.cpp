/*
 * Makes a renewal request on the key. It loads the library, connects, opens the first application,
 * verifies the default user PIN and opens the first container. It then generates a new SM2 signing
 * pair and Base64-encodes the 64-byte X || Y record. The window's request hex is set from that
 * record. Every step after loading fails through Fail, which leaves the step's words in the
 * window.
 */
#include "assistant/keys/update_req_info.h"

#include <cstring>
#include <vector>

#include "assistant/core/diag_log.h"
#include "assistant/keys/generate_sm2_request.h"
#include "assistant/keys/skf_step.h"
#include "assistant/keys/sm2_request_record.h"
#include "platform/crypt/base64.h"
#include "platform/skf/name_list.h"

namespace {

constexpr ULONG kListSize = 1024;

// The message is copied before CloseKey runs its own closing calls. The empty return is what
// callers test for failure.
std::string Fail(MainWindowKeys& window) {
  CopySkfMessage(window.skfKey, window.errorText);
  window.skfKey.CloseKey();
  return {};
}

// The first name of a list the library filled, empty when there is none.
std::string FirstName(const char* list, ULONG size) {
  auto names = platform::skf::SplitNameList(list, std::min<ULONG>(size, kListSize));
  return names.empty() ? std::string() : names.front();
}

}  // namespace

std::string UpdateReqInfo(MainWindowKeys& window, const std::string& library) {
  LogSuccess("--------------UpdateReqInfo--------------", 0);
  CSkfKey& key = window.skfKey;
  SkfFunctions& f = key.functions;
  char devices[kListSize + 2] = {};
  ULONG devicesSize = kListSize;
  // A load failure leaves no step message, so the window gets the fixed call-failed text instead.
  if (key.InitKey(library, devices, &devicesSize) != 0) {
    window.errorText = kSm2RequestCallFailed;
    key.CloseKey();
    return {};
  }
  std::vector<std::string> apps;
  if (!ConnectAndListApplications(key, apps)) return Fail(window);
  // An empty application list passes an empty name, and SKF_OpenApplication decides the outcome.
  std::string app = apps.empty() ? std::string() : apps.front();
  if (!SkfStep(key, "SKF_OpenApplication",
               f.SKF_OpenApplication(key.device, app.data(), &key.application), "打开应用失败!"))
    return Fail(window);
  key.applicationOpen = true;
  // A modifiable copy of the default user PIN, because the call takes a writable buffer.
  std::string pin = kDefaultUserPin;
  ULONG retries = 0;
  if (!SkfStep(key, "SKF_VerifyPIN",
               f.SKF_VerifyPIN(key.application, USER_TYPE, pin.data(), &retries), "验证口令失败!"))
    return Fail(window);
  char containers[kListSize + 2] = {};
  ULONG containersSize = kListSize;
  if (!SkfStep(key, "SKF_EnumContainer",
               f.SKF_EnumContainer(key.application, containers, &containersSize), "枚举文件失败!"))
    return Fail(window);
  // With no container listed, the empty name goes to SKF_OpenContainer.
  std::string container = FirstName(containers, containersSize);
  if (!SkfStep(key, "SKF_OpenContainer",
               f.SKF_OpenContainer(key.application, container.data(), &key.container),
               "打开容器失败!"))
    return Fail(window);

  ECCPUBLICKEYBLOB blob;
  if (!GenerateSigningPair(key, blob)) return Fail(window);
  // The request text is computed before closing. A failed close still discards it, although the
  // window's hex is already set.
  std::string request = RequestText(RenewalRequestRecord(blob), window.requestHex);

  if (!CloseRequestSession(key)) return Fail(window);
  LogSuccess("------------update req success------------", 0);
  return request;
}
