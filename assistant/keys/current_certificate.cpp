#include "assistant/keys/current_certificate.h"

#include <mutex>

#include "assistant/keys/base64.h"

namespace {

constexpr std::string_view kBeginMarker = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEndMarker = "-----END CERTIFICATE-----";

struct Current {
  std::mutex mutex;
  std::optional<Certificate> certificate;
};

Current& TheCurrent() {
  static Current current;
  return current;
}

std::string_view Base64Part(std::string_view text) {
  size_t begin = text.find(kBeginMarker);
  if (begin == std::string_view::npos) return text;
  size_t start = begin + kBeginMarker.size() + 1;  // the line break after the marker
  if (start >= text.size()) return {};
  size_t end = text.find(kEndMarker, start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

bool LoadCertificate(std::string_view text) {
  if (text.size() > kMaxCertificateText) return false;
  auto der = Base64Decode(Base64Part(text));
  if (!der) return false;
  auto certificate = Certificate::FromDer(der->data(), der->size());
  if (!certificate) return false;
  Current& c = TheCurrent();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.certificate = std::move(certificate);
  return true;
}

std::string CertField(int code) {
  auto certificate = CurrentCertificate();
  return CertFieldOf(certificate ? &*certificate : nullptr, code);
}

std::optional<Certificate> CurrentCertificate() {
  Current& c = TheCurrent();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.certificate;
}
