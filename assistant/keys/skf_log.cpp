/*
 * Maps the result code of each vendor call to one diagnostic log line: codes 0 to 4 pick a fixed
 * line form, and any other code is logged as an error with the code.
 */
#include "assistant/keys/skf_log.h"

#include <cstdint>

#include "assistant/core/diag_log.h"

int SkfCodeAsInt(unsigned long code) {
  // Keeps the low 32 bits and reads them as signed, so 0xFFFFFFFF is written as -1 and 0x0A000001
  // stays positive.
  return static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(code)));
}

void LogSkfResult(std::string_view function, unsigned long code) {
  switch (code) {
    case 0:
      LogSuccess(function, 0);
      break;
    case 1:
      LogCall(function);
      break;
    case 2:
      LogReturned(function);
      break;
    case 3:
      LogValue(function);
      break;
    case 4:
      LogSealStep(function);
      break;
    default:
      LogError(function, SkfCodeAsInt(code));
      break;
  }
}
