#include "sim/ukey/token/pin_rules.h"

#include "platform/skf/skf.h"

namespace ukey::token {

bool ValidNewPin(const std::string& pin) {
  return pin.size() >= 6 && pin.size() <= 16;
}

bool ValidRetryCount(uint32_t retries) {
  return retries >= 1 && retries <= 255;
}

uint32_t CheckPin(store::Pin& p, const std::string& pin, bool& saveAnyway, uint32_t* retries) {
  if (p.Locked()) {
    if (retries) *retries = 0;
    return SAR_PIN_LOCKED;
  }
  if (!p.Matches(pin)) {
    --p.remaining;
    saveAnyway = true;
    if (retries) *retries = p.remaining;
    return p.remaining == 0 ? SAR_PIN_LOCKED : SAR_PIN_INCORRECT;
  }
  if (p.remaining != p.maxRetries) saveAnyway = true;
  p.remaining = p.maxRetries;
  if (retries) *retries = p.remaining;
  return SAR_OK;
}

}  // namespace ukey::token
