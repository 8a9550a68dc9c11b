/*
 * Computes and names the outcome of the authority's request-signature check. The form's raw
 * entries, except the signature itself, are sorted and joined with '&', converted from GBK to
 * UTF-8, prefixed with the secret and hashed with MD5.
 */
#include "sim/authority/signature.h"

#include <openssl/evp.h>

#include <algorithm>

#include "platform/text.h"
#include "sim/crypto/gm_crypto.h"

namespace authority {

const char* VerdictName(SignatureVerdict verdict) {
  switch (verdict) {
    case SignatureVerdict::Ok:
      return "ok";
    case SignatureVerdict::Missing:
      return "missing";
    case SignatureVerdict::UnknownApp:
      return "unknown_app";
    case SignatureVerdict::Mismatch:
      return "mismatch";
    case SignatureVerdict::BadText:
      return "bad_text";
  }
  return "?";
}

std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  return simcrypto::ToHex(digest, length);
}

std::string ExpectedSignature(const std::vector<FormEntry>& form, const std::string& secret) {
  std::vector<std::string> entries;
  for (const FormEntry& e : form)
    if (e.name != "signature") entries.push_back(e.raw);
  // Sorting the raw, still-encoded entries makes the result independent of field order: "b=2",
  // "signature=x", "a=1" give "a=1&b=2", hashed as secret + "a=1&b=2".
  std::sort(entries.begin(), entries.end());
  std::string joined;
  for (const std::string& e : entries) {
    if (!joined.empty()) joined += '&';
    joined += e;
  }
  std::string utf8;
  if (!platform::text::GbkToUtf8(joined, utf8)) return {};
  return Md5Hex(secret + utf8);
}

}  // namespace authority
