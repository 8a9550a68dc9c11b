#include "sim/authority/signature.h"

#include <openssl/evp.h>

#include <algorithm>

#include "sim/authority/gbk.h"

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
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

std::string ExpectedSignature(const std::vector<FormEntry>& form, const std::string& secret) {
  std::vector<std::string> entries;
  for (const FormEntry& e : form)
    if (e.name != "signature") entries.push_back(e.raw);
  std::sort(entries.begin(), entries.end());
  std::string joined;
  for (const std::string& e : entries) {
    if (!joined.empty()) joined += '&';
    joined += e;
  }
  std::string utf8;
  if (!GbkToUtf8(joined, utf8)) return {};
  return Md5Hex(secret + utf8);
}

}  // namespace authority
