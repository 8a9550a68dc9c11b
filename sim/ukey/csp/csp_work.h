// The soft key as a cryptographic provider: the work behind the entry
// points of csp_front.cpp. One library serves every provider of the
// catalogue whose keys the soft key can be (csp names of store/key_types),
// each on the first plugged key of its types, and shows its RSA containers
// and its empty ones; SM2 containers belong to the SKF face only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/ukey/token/container.h"

struct OrvaCspSession {
  std::string provider;
  std::optional<ukey::token::Application> app;
  std::string container;  // empty: a context without a container
  std::shared_ptr<ukey::token::Container> open;
};

namespace ukey::csp {

using simcrypto::Bytes;

uint32_t Acquire(const std::string& provider, const std::string& container, uint32_t flags,
                 const char* pin, OrvaCspSession*& out);
uint32_t ContainerName(OrvaCspSession& s, uint32_t index, std::string& name);
uint32_t Login(OrvaCspSession& s, const std::string& pin);
uint32_t Certificate(OrvaCspSession& s, uint32_t keySpec, Bytes& der);
uint32_t SetCertificate(OrvaCspSession& s, uint32_t keySpec, const Bytes& der);
uint32_t GenerateKey(OrvaCspSession& s, uint32_t keySpec, uint32_t bits);
uint32_t PublicKey(OrvaCspSession& s, uint32_t keySpec, Bytes& spki);
uint32_t SignHash(OrvaCspSession& s, uint32_t keySpec, uint32_t hashAlg, const Bytes& hash,
                  Bytes& signature);
uint32_t Decrypt(OrvaCspSession& s, uint32_t keySpec, const Bytes& in, Bytes& out);
uint32_t ImportKeyPair(OrvaCspSession& s, uint32_t keySpec, const Bytes& pkcs8);

}  // namespace ukey::csp
