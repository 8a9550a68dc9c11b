// Small text helpers of the simulator: Base64, JSON, XML text, URL forms,
// names that must stay inside their folder, certificate fields.
#pragma once

#include <json/json.h>
#include <openssl/x509.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace authority {

std::string Base64(std::string_view bytes);
// Standard Base64 without line breaks; false for anything else.
bool FromBase64(std::string_view text, std::string& out);

bool ParseJson(const std::string& text, Json::Value& out);  // objects only
std::string ToJson(const Json::Value& value);

// Text for an XML element or attribute.
std::string XmlEscape(std::string_view text);

// application/x-www-form-urlencoded (UTF-8) as browsers send it.
std::vector<std::pair<std::string, std::string>> ParseUrlForm(std::string_view text);
std::string QueryValue(const std::string& target, const std::string& name);

// One name without separators or dot names.
bool IsPlainFileName(const std::string& name);

// Upper-case hex serial without leading zeros; "YYYY-MM-DD HH:MM:SS" (UTC).
std::string CertSerial(X509* x);
std::string CertNotAfter(X509* x);

}  // namespace authority
