/*
 * Lists the registered providers and opens a verify-only, silent context on each to enumerate its
 * containers. It then opens every container silently and asks for the certificate of both key
 * specs. Each certificate found is added to the store and linked to its container, provider, type
 * and spec. A failure to list providers gives 0, and providers or containers that cannot be opened
 * are skipped.
 */
#include "platform/certstore/propagation.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/certstore/cert_store.h"
#include "platform/csp/csp.h"

namespace platform::certstore {

int PropagateProviderCertificates(const CertStore& store) {
  std::vector<csp::Provider> providers;
  if (csp::ListProviders(providers) != 0) return 0;
  int linked = 0;
  for (const csp::Provider& provider : providers) {
    std::unique_ptr<csp::Context> listing;
    if (csp::Context::Acquire("", provider.name, provider.type, csp::kVerifyContext | csp::kSilent,
                              listing) != csp::kOk)
      continue;
    std::vector<std::string> containers;
    std::string name;
    // Passing first as true starts the enumeration over. The loop stops at the first result that
    // is not kOk, and all names are collected before any container is opened.
    for (bool first = true; listing->EnumContainers(first, name) == csp::kOk; first = false)
      containers.push_back(name);
    for (const std::string& container : containers) {
      std::unique_ptr<csp::Context> context;
      if (csp::Context::Acquire(container, provider.name, provider.type, csp::kSilent, context) !=
          csp::kOk)
        continue;
      for (uint32_t spec : {csp::kAtKeyExchange, csp::kAtSignature}) {
        std::vector<uint8_t> der;
        if (context->GetCertificate(spec, der) != csp::kOk) continue;
        Der cert(der.begin(), der.end());
        // The count goes up only when both the add and the link succeed. It includes certificates
        // that were already in the store and are linked again.
        if (store.Add(cert) &&
            store.SetKeyProvider(cert, {container, provider.name, provider.type, spec}))
          ++linked;
      }
    }
  }
  return linked;
}

}  // namespace platform::certstore
