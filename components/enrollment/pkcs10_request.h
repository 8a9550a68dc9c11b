// A PKCS#10 request for a key pair held in a provider's container: the
// request is assembled here and its signature made by the provider.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/csp/csp.h"

namespace enrollment {

struct RequestContent {
  std::string subject;                            // "C=CN,CN=TestUser"
  std::optional<uint32_t> keyUsage;               // key usage bits as the first byte(s), e.g. 16
  std::vector<std::string> enhancedKeyUsages;     // dotted identifiers
  uint32_t hashAlg = platform::csp::kCalgSha256;  // kCalgSha256, kCalgSha1 or kCalgMd5
};

// The DER request for the key of `keySpec` in the context's container, or
// a code (the provider's, or one of error_codes.h).
uint32_t MakePkcs10(platform::csp::Context& context, uint32_t keySpec,
                    const RequestContent& content, std::vector<uint8_t>& der);

}  // namespace enrollment
