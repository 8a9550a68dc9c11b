#include "components/enrollment/key_container.h"

#include <openssl/rand.h>

namespace enrollment {

std::string NewContainerName() {
  unsigned char r[16] = {};
  RAND_bytes(r, sizeof r);
  static const char kHex[] = "0123456789ABCDEF";
  // 32 characters: keys keep container names of up to 32 bytes, which a
  // bracketed GUID would pass.
  std::string out;
  for (unsigned char b : r) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

uint32_t MakeKeyContainer(const NewKey& key, const std::string& name,
                          std::unique_ptr<platform::csp::Context>& out) {
  namespace csp = platform::csp;
  uint32_t flags = csp::kNewKeyset | (key.machine ? csp::kMachineKeyset : 0);
  std::unique_ptr<csp::Context> context;
  if (uint32_t rc = csp::Context::Acquire(name, key.provider, key.providerType, flags, context))
    return rc;
  if (uint32_t rc = context->GenerateKey(key.keySpec, key.bits)) {
    // A container without its key pair is no use to anyone: it goes again.
    context.reset();
    DropKeyContainer(key, name);
    return rc;
  }
  out = std::move(context);
  return 0;
}

void DropKeyContainer(const NewKey& key, const std::string& name) {
  std::unique_ptr<platform::csp::Context> gone;
  platform::csp::Context::Acquire(name, key.provider, key.providerType,
                                  platform::csp::kDeleteKeyset, gone);
}

}  // namespace enrollment
