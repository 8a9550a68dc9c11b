/*
 * Finds the Base64 body of a PEM certificate by plain text search: the body starts one character
 * past the BEGIN marker and ends at the END marker when that is found after it.
 */
#include "platform/crypt/pem.h"

namespace platform::crypt {

std::string_view PemBody(std::string_view text) {
  size_t begin = text.find(kPemCertificateBegin);
  if (begin == std::string_view::npos) return text;
  size_t start = begin + kPemCertificateBegin.size() + 1;  // the line break after the marker
  if (start >= text.size()) return {};
  size_t end = text.find(kPemCertificateEnd, start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace platform::crypt
