// Installing a certificate response: a PKCS#7 holding the issued certificate
// (and its chain), the certificate written to the provider container whose
// key pair it certifies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace enrollment {

// Base64 of the DER response, with or without PEM markers and line breaks.
// Every registered RSA provider is searched for a container whose signature
// or exchange public key is that of a certificate in the response; the first
// found receives it. 0, kNoMatchingKey, kBadEncoding or a provider's code.
uint32_t InstallResponse(const std::string& base64);

// The DER PKCS#7 response's certificates; false when it is none.
bool ResponseCertificates(const std::vector<uint8_t>& der,
                          std::vector<std::vector<uint8_t>>& certs);

}  // namespace enrollment
