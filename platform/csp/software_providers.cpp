/*
 * Holds a fixed table of software provider registrations, built once on first use, and writes each
 * entry to the registry through RegisterProvider.
 */
#include "platform/csp/software_providers.h"

namespace platform::csp {

const std::vector<Provider>& SoftwareProviders() {
  static const std::vector<Provider> providers = {
      {"Microsoft Base Cryptographic Provider v1.0", 1, "rsaenh.dll"},
      {"Microsoft Base DSS and Diffie-Hellman Cryptographic Provider", 13, "dssenh.dll"},
      {"Microsoft Base DSS Cryptographic Provider", 3, "dssenh.dll"},
      {"Microsoft Base Smart Card Crypto Provider", 1, "basecsp.dll"},
      {"Microsoft DH SChannel Cryptographic Provider", 18, "dssenh.dll"},
      {"Microsoft Enhanced Cryptographic Provider v1.0", 1, "rsaenh.dll"},
      {"Microsoft Enhanced DSS and Diffie-Hellman Cryptographic Provider", 13, "dssenh.dll"},
      {"Microsoft Enhanced RSA and AES Cryptographic Provider", 24, "rsaenh.dll"},
      {"Microsoft RSA SChannel Cryptographic Provider", 12, "rsaenh.dll"},
      {"Microsoft Strong Cryptographic Provider", 1, "rsaenh.dll"},
  };
  return providers;
}

int RegisterSoftwareProviders() {
  // Registers in table order and stops at the first registry error, returning it; entries already
  // written stay registered.
  for (const Provider& p : SoftwareProviders())
    if (int rc = RegisterProvider(p)) return rc;
  return 0;
}

}  // namespace platform::csp
