// The Base64 body of a PEM certificate.
#pragma once

#include <string_view>

namespace platform::crypt {

inline constexpr std::string_view kPemCertificateBegin = "-----BEGIN CERTIFICATE-----";
inline constexpr std::string_view kPemCertificateEnd = "-----END CERTIFICATE-----";

// The text between the BEGIN marker (and the one character after it, the
// line break) and the END marker, or to the end when that marker is missing.
// Text without a BEGIN marker is taken to be bare Base64 and returned whole;
// a marker with nothing after it gives an empty body.
std::string_view PemBody(std::string_view text);

}  // namespace platform::crypt
