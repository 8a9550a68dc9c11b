#include "assistant/keys/skf_step.h"

#include "assistant/core/diag_log.h"
#include "assistant/keys/skf_log.h"

bool SkfStep(CSkfKey& key, const char* function, ULONG rc, const char* failureMessage,
             const char* failureLog) {
  LogSkfResult(function, rc);
  if (rc == SAR_OK) return true;
  if (failureLog) LogError(failureLog, SkfCodeAsInt(rc));
  key.message = failureMessage;
  return false;
}

void CopySkfMessage(const CSkfKey& key, std::string& errorText) {
  errorText = key.message;
}

std::string LowerHex(const unsigned char* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}
