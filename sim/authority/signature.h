// The request signature the authority checks: MD5 over the application
// secret followed by every field but `signature`, sorted byte-wise as the
// raw "name=value" entries and joined with '&', taken in UTF-8.
#pragma once

#include <string>
#include <vector>

#include "sim/authority/form.h"

namespace authority {

enum class SignatureVerdict { Ok, Missing, UnknownApp, Mismatch, BadText };

const char* VerdictName(SignatureVerdict verdict);

// The signature that `form` should carry when signed with `secret` (UTF-8);
// empty when the fields cannot be read as GBK.
std::string ExpectedSignature(const std::vector<FormEntry>& form, const std::string& secret);

std::string Md5Hex(const std::string& bytes);

}  // namespace authority
