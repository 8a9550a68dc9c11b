// The PIN rules of every application: new PINs are 6 to 16 characters,
// retry counts 1 to 255; a wrong PIN spends one retry (kept on the key, so
// every process sees it) and at zero the PIN is locked until the
// administrator PIN unblocks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/ukey/store/key_model.h"

namespace ukey::token {

enum class PinKind { kAdmin, kUser };

// The longest PIN argument read at all; longer ones are bad arguments.
inline constexpr size_t kMaxPinArgument = 64;

bool ValidNewPin(const std::string& pin);
bool ValidRetryCount(uint32_t retries);

// Checks `pin` against `p`, spending a retry when wrong and restoring the
// retries when right; `saveAnyway` is set when `p` changed even though the
// answer is a failure. `retries` (may be null) gets the retries left.
uint32_t CheckPin(store::Pin& p, const std::string& pin, bool& saveAnyway, uint32_t* retries);

}  // namespace ukey::token
