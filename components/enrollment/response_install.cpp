/*
 * Installs an issued certificate by matching its public key against keys held in provider
 * containers. InstallResponse strips any PEM armour, decodes the Base64 and pulls the certificates
 * out of a signed PKCS#7. For each certificate it tries every full-RSA provider in listed order.
 * InstallInto enumerates that provider's containers through a verify-only context, opens each one,
 * and compares its signature and exchange public keys with the certificate's key. kNoMatchingKey
 * means keep looking; any other code, success or a write failure, ends the search.
 */
#include "components/enrollment/response_install.h"

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>

#include "components/enrollment/error_codes.h"
#include "platform/crypt/base64.h"
#include "platform/csp/csp.h"

namespace enrollment {
namespace {

namespace csp = platform::csp;

// The certificate's SubjectPublicKeyInfo in DER, compared byte for byte with the container keys.
// It is empty when the certificate does not parse.
std::vector<uint8_t> PublicKeyOf(const std::vector<uint8_t>& certDer) {
  const unsigned char* p = certDer.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(certDer.size()));
  std::vector<uint8_t> out;
  if (!x) return out;
  unsigned char* spki = nullptr;
  int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x), &spki);
  if (n > 0) out.assign(spki, spki + n);
  OPENSSL_free(spki);
  X509_free(x);
  return out;
}

// Writes `cert` into the first container of `provider` holding its key.
// kNoMatchingKey when none does.
uint32_t InstallInto(const csp::Provider& provider, const std::vector<uint8_t>& cert,
                     const std::vector<uint8_t>& publicKey) {
  std::unique_ptr<csp::Context> list;
  // A provider that cannot be reached (no key of its make, no library)
  // holds no container of the certificate.
  if (csp::Context::Acquire("", provider.name, provider.type, csp::kVerifyContext | csp::kSilent,
                            list))
    return kNoMatchingKey;
  std::string name;
  // EnumContainers with first set to true starts the listing and false continues it. Any non-zero
  // code ends the loop.
  for (bool first = true; list->EnumContainers(first, name) == 0; first = false) {
    std::unique_ptr<csp::Context> container;
    // A container that cannot be opened is skipped.
    if (csp::Context::Acquire(name, provider.name, provider.type, 0, container)) continue;
    for (uint32_t spec : {csp::kAtSignature, csp::kAtKeyExchange}) {
      std::vector<uint8_t> key;
      // Only the first matching key is written, and its SetCertificate code is returned even when
      // that fails.
      if (container->GetPublicKey(spec, key) == 0 && key == publicKey)
        return container->SetCertificate(spec, cert);
    }
  }
  return kNoMatchingKey;
}

// The Base64 between "-----BEGIN ...-----" and "-----END", or the whole
// text without markers.
std::string_view Body(std::string_view text) {
  size_t begin = text.find("-----BEGIN");
  if (begin == std::string_view::npos) return text;
  // The body starts after the newline of the BEGIN line. Without that newline the body is empty.
  size_t line = text.find('\n', begin);
  if (line == std::string_view::npos) return {};
  // A missing END marker takes the rest of the text.
  size_t end = text.find("-----END", line);
  return text.substr(line + 1,
                     end == std::string_view::npos ? std::string_view::npos : end - line - 1);
}

}  // namespace

bool ResponseCertificates(const std::vector<uint8_t>& der,
                          std::vector<std::vector<uint8_t>>& certs) {
  const unsigned char* p = der.data();
  PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(der.size()));
  if (!p7) return false;
  // Only a signed PKCS#7 yields certificates; other content types give an empty list and false.
  STACK_OF(X509)* list = PKCS7_type_is_signed(p7) && p7->d.sign ? p7->d.sign->cert : nullptr;
  for (int i = 0; list && i < sk_X509_num(list); ++i) {
    unsigned char* out = nullptr;
    int n = i2d_X509(sk_X509_value(list, i), &out);
    // Certificates are appended to certs, not replacing its contents, and one that fails to encode
    // is skipped.
    if (n > 0) certs.emplace_back(out, out + n);
    OPENSSL_free(out);
  }
  PKCS7_free(p7);
  return !certs.empty();
}

uint32_t InstallResponse(const std::string& base64) {
  auto der = platform::crypt::Base64Decode(Body(base64));
  std::vector<std::vector<uint8_t>> certs;
  if (!der || !ResponseCertificates(*der, certs)) return kBadEncoding;
  std::vector<csp::Provider> providers;
  // A failed provider listing is reported as no matching key.
  if (csp::ListProviders(providers)) return kNoMatchingKey;
  for (const auto& cert : certs) {
    std::vector<uint8_t> key = PublicKeyOf(cert);
    if (key.empty()) continue;
    for (const csp::Provider& provider : providers) {
      if (provider.type != csp::kProvRsaFull) continue;
      uint32_t rc = InstallInto(provider, cert, key);
      // 0 or a provider's failure stops the loop over providers and certificates alike.
      if (rc != kNoMatchingKey) return rc;
    }
  }
  return kNoMatchingKey;
}

}  // namespace enrollment
