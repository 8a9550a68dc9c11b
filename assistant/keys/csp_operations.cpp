/*
 * Lists, filters and deletes CSP key containers through platform::csp and keeps the last listing
 * in one mutex-guarded, process-wide list. PurgeCspContainers fills that list and deletes
 * containers by their certificates. DeleteListedContainers later deletes from the same list, so it
 * acts on what the last purge found.
 */
#include "assistant/keys/csp_operations.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <mutex>

#include "assistant/core/diag_log.h"
#include "assistant/core/platform_version.h"
#include "assistant/keys/certificate.h"
#include "assistant/keys/key_type.h"
#include "assistant/keys/reformat_key.h"
#include "platform/csp/csp.h"

namespace csp = platform::csp;

namespace {

std::mutex g_listMutex;
std::vector<std::string>& List() {
  // Built on first use and never destroyed; every read and write goes through g_listMutex.
  static auto* list = new std::vector<std::string>();
  return *list;
}

enum class Aki { kAbsent, kWith, kWithout, kUndecodable };

// The certificate of one key of an open container, and whether it carries
// the authority key identifier (2.5.29.35).
Aki CertificateOf(csp::Context& c, uint32_t keySpec) {
  std::vector<uint8_t> der;
  // A failed read and an empty blob both count as no certificate.
  if (c.GetCertificate(keySpec, der) != csp::kOk || der.empty()) return Aki::kAbsent;
  std::optional<Certificate> cert = Certificate::FromDer(der.data(), der.size());
  if (!cert) return Aki::kUndecodable;
  return X509_get_ext_by_NID(cert->get(), NID_authority_key_identifier, -1) >= 0 ? Aki::kWith
                                                                                : Aki::kWithout;
}

}  // namespace

bool CheckMicrosoftCsp() {
  std::vector<csp::Provider> all;
  bool readable = csp::ListProviders(all) == 0;
  // On version 6.0 or later only the size of the provider list decides. Before that, providers of
  // type RSA full are counted by index until EnumProvider finds none at that index.
  if (PlatformVersion() >= 6.0) {
    if (!readable) {
      LogError("枚举微软CSP设备加密算法异常！", -101);
      return false;
    }
    return all.size() > 3;
  }
  if (!readable) {
    LogError("", -101);
    return false;
  }
  uint32_t listed = 0;
  csp::Provider p;
  while (csp::EnumProvider(listed, csp::kProvRsaFull, p)) ++listed;
  return listed > 1;
}

int PurgeCspContainers(const std::string& cspName) {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(g_listMutex);
    List().clear();
  }
  std::unique_ptr<csp::Context> all;
  // A nonzero return from Acquire is a failure, answered with the platform's last error.
  if (csp::Context::Acquire("", cspName, csp::kProvRsaFull, csp::kVerifyContext, all))
    return static_cast<int>(csp::LastError());
  std::string name;
  if (all->EnumContainers(true, name)) return static_cast<int>(csp::LastError());
  do names.push_back(name);
  while (all->EnumContainers(false, name) == csp::kOk);
  // The listing context is released before each container is opened on its own.
  all.reset();
  {
    std::lock_guard<std::mutex> lock(g_listMutex);
    List() = names;
  }
  for (const std::string& container : names) {
    std::unique_ptr<csp::Context> c;
    if (csp::Context::Acquire(container, cspName, csp::kProvRsaFull, 0, c)) continue;
    Aki sign = CertificateOf(*c, csp::kAtSignature);
    if (sign == Aki::kUndecodable) continue;
    if (sign == Aki::kWithout) continue;
    Aki exchange = CertificateOf(*c, csp::kAtKeyExchange);
    // A container is deleted only when its signature and exchange certificates are each absent or
    // carry the identifier. An exchange certificate without it, for example, keeps the container.
    if (exchange == Aki::kWithout || exchange == Aki::kUndecodable) continue;
    // The container's own context is closed before the delete-keyset acquire. The deletion's
    // result is not checked, and the function still answers 0.
    c.reset();
    std::unique_ptr<csp::Context> deleted;
    csp::Context::Acquire(container, cspName, csp::kProvRsaFull, csp::kDeleteKeyset, deleted);
  }
  return 0;
}

int DeleteListedContainers(const std::string& cspName, const std::string& mediaText) {
  if (mediaText.find(kSm2MediaMark) != std::string::npos) return ReformatKey("ZERE_ECC");
  for (const std::string& container : ListedContainers()) {
    std::unique_ptr<csp::Context> deleted;
    csp::Context::Acquire(container, cspName, csp::kProvRsaFull, csp::kDeleteKeyset, deleted);
  }
  return 0;
}

std::vector<std::string> ListedContainers() {
  std::lock_guard<std::mutex> lock(g_listMutex);
  return List();
}
