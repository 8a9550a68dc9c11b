/*
 * Shared steps of the request makers. Each vendor call goes through SkfStep, which logs the call
 * and records the failure words in the session. The makers open with ConnectAndListApplications
 * and close with CloseRequestSession. A failed step leaves the session as far as it got, and
 * CopySkfMessage then hands its words to the window.
 */
#include "assistant/keys/skf_step.h"

#include <algorithm>
#include <cstring>

#include "assistant/core/diag_log.h"
#include "assistant/keys/skf_log.h"
#include "platform/crypt/base64.h"
#include "platform/skf/name_list.h"

bool SkfStep(CSkfKey& key, const char* function, ULONG rc, const char* failureMessage,
             const char* failureLog) {
  // The result is logged before it is tested, so a success leaves its own line too.
  LogSkfResult(function, rc);
  if (rc == SAR_OK) return true;
  if (failureLog) LogError(failureLog, SkfCodeAsInt(rc));
  // The message is overwritten only on failure, so the words left are those of the last failed
  // step.
  key.message = failureMessage;
  return false;
}

void CopySkfMessage(const CSkfKey& key, std::string& errorText) {
  errorText = key.message;
}

bool ConnectAndListApplications(CSkfKey& key, std::vector<std::string>& applications) {
  constexpr ULONG kListSize = 1024;
  SkfFunctions& f = key.functions;
  // The call gets a writable buffer of its own, and key.deviceName stays as kept.
  std::string device = key.deviceName;
  if (!SkfStep(key, "SKF_ConnectDev", f.SKF_ConnectDev(device.data(), &key.device),
               "连接设备失败!"))
    return false;
  // Two spare zero bytes keep the list double-terminated even when the library fills all 1024
  // bytes.
  char names[kListSize + 2] = {};
  ULONG size = kListSize;
  if (!SkfStep(key, "SKF_EnumApplication", f.SKF_EnumApplication(key.device, names, &size),
               "枚举应用失败!"))
    return false;
  // The reported size is clamped, so a size above 1024 never reads past the buffer.
  applications = platform::skf::SplitNameList(names, std::min<ULONG>(size, kListSize));
  return true;
}

bool GenerateSigningPair(CSkfKey& key, ECCPUBLICKEYBLOB& blob) {
  // Zeroed first, so any bytes the call leaves unwritten are zero in the record made from the
  // blob.
  std::memset(&blob, 0, sizeof blob);
  return SkfStep(key, "SKF_GenECCKeyPair",
                 key.functions.SKF_GenECCKeyPair(key.container, SGD_SM2_1, &blob),
                 "生成Ecc公钥失败!");
}

std::string RequestText(const std::vector<unsigned char>& record, std::string& hex) {
  hex = HexText(record.data(), record.size());
  return platform::crypt::Base64Encode(record.data(), record.size());
}

bool CloseRequestSession(CSkfKey& key) {
  SkfFunctions& f = key.functions;
  if (!SkfStep(key, "SKF_CloseContainer", f.SKF_CloseContainer(key.container), "关闭容器失败!"))
    return false;
  // Each handle is cleared as soon as it is closed. A later CloseKey, which closes only what is
  // open, then skips it.
  key.container = nullptr;
  if (!SkfStep(key, "SKF_CloseApplication", f.SKF_CloseApplication(key.application),
               "关闭应用失败!"))
    return false;
  key.application = nullptr;
  key.applicationOpen = false;
  if (!SkfStep(key, "SKF_DisConnectDev", f.SKF_DisConnectDev(key.device), "断开连接失败!"))
    return false;
  key.device = nullptr;
  return true;
}

std::string HexText(const unsigned char* data, size_t size, bool upper) {
  const char* kDigits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High nibble first: 0x4E gives "4e", or "4E" with upper.
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}
