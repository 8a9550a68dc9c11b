/*
 * Keeps one process-wide certificate behind a mutex. LoadCertificate replaces it only after the
 * text decodes fully, and readers take a copy under the lock that shares the decoded X509 through
 * Certificate's shared pointer.
 */
#include "assistant/keys/current_certificate.h"

#include <mutex>

#include "platform/crypt/base64.h"
#include "platform/crypt/pem.h"

namespace {

struct Current {
  std::mutex mutex;
  std::optional<Certificate> certificate;
};

Current& TheCurrent() {
  static Current current;
  return current;
}

}  // namespace

bool LoadCertificate(std::string_view text) {
  // Oversized text is refused before any decoding.
  if (text.size() > kMaxCertificateText) return false;
  auto der = platform::crypt::Base64Decode(platform::crypt::PemBody(text),
                                          platform::crypt::Base64Rules::kCertificateText);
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
  // Fields are read from the copy, so the lock is not held while they are rendered.
  return CertFieldOf(certificate ? &*certificate : nullptr, code);
}

std::optional<Certificate> CurrentCertificate() {
  Current& c = TheCurrent();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.certificate;
}
