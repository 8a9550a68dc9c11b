// The process-wide current certificate: the last certificate text that
// decoded, from which callers read items by field code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assistant/keys/certificate.h"

// Longest certificate text accepted, in characters.
inline constexpr size_t kMaxCertificateText = 4095;

// PEM (the Base64 between the markers; the one character after the BEGIN
// marker is skipped) or bare Base64 of the DER. True when it decoded and is
// now the current certificate; false leaves the previous one in place.
bool LoadCertificate(std::string_view text);

// The item `code` of the current certificate (see CertFieldOf).
std::string CertField(int code);

// The current certificate, if any has been loaded.
std::optional<Certificate> CurrentCertificate();
