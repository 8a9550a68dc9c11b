// The day's record of rejected PINs ("QelmorLog%Y%m%d.ini" in the temporary
// folder), one section per device entry. The rejected PIN itself is never
// written: "PassWord" holds a keyed hash of it under a secret of this
// install, so neither a near miss of the real PIN nor a short PIN can be
// read back or found by trying every PIN.
#pragma once

#include <string>

namespace qelmor {

// The host path of today's file.
std::string FailedAttemptFile();

// Records a rejected `pin` for `entry` with the device's `errorText`.
void RecordFailedAttempt(const std::string& entry, const std::string& pin,
                         const std::string& errorText);

// The "PassWord" value recorded for `pin`: HMAC-SHA256 under the install's
// secret, lower-case hexadecimal. Empty when the secret cannot be had.
std::string PinFingerprint(const std::string& pin);

// The host path of the install's secret (32 random bytes, readable by its
// owner only, made on first use).
std::string AttemptSecretFile();

}  // namespace qelmor
