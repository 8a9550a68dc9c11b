// The codes the enrollment objects raise besides the provider's own.
#pragma once

#include <cstdint>

namespace enrollment {

inline constexpr uint32_t kInvalidArgument = 0x80070057u;
inline constexpr uint32_t kUnexpected = 0x8000FFFFu;     // a call out of order
inline constexpr uint32_t kBadEncoding = 0x80093102u;    // text or bytes that do not decode
inline constexpr uint32_t kNoMatchingKey = 0x80092004u;  // no container holds the certificate's key
inline constexpr uint32_t kUntrustedRoot = 0x800B0109u;

}  // namespace enrollment
