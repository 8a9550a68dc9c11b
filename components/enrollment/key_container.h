// The container a new request's key pair is made in: a fresh name, the
// provider's new key set, and the RSA key pair of the asked size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/csp/csp.h"

namespace enrollment {

struct NewKey {
  std::string provider;
  uint32_t providerType = platform::csp::kProvRsaFull;
  uint32_t keySpec = platform::csp::kAtSignature;
  uint32_t bits = 1024;
  bool machine = false;
};

// A random name of 32 hexadecimal digits, which no container has yet.
std::string NewContainerName();

// Makes the container `name` and its key pair; the context on it in `out`.
uint32_t MakeKeyContainer(const NewKey& key, const std::string& name,
                          std::unique_ptr<platform::csp::Context>& out);

// Deletes the container `name` again (a request that could not be made
// leaves no key behind).
void DropKeyContainer(const NewKey& key, const std::string& name);

}  // namespace enrollment
