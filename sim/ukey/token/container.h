// One container of an application: its key pairs, its certificates and the
// private keys rebuilt from the record, kept while the record is unchanged
// (so a signing loop does not parse the key every time). Every use of a
// private key, every new key pair and every certificate needs the user PIN.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/skf/skf.h"
#include "sim/ukey/token/application.h"

namespace ukey::token {

// The record and the container in it, as the caller read them.
struct ContainerView {
  std::shared_ptr<const Key> key;
  const store::Container* record = nullptr;
};

class Container {
 public:
  Container(Application app, std::string name);
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  const Application& application() const { return app_; }
  const std::string& Name() const { return name_; }

  // The container while the key is plugged in; SAR_INVALIDHANDLEERR when it
  // has been deleted since it was opened.
  uint32_t Live(ContainerView& view) const;
  uint32_t Modify(const std::function<uint32_t(Key&, store::Container&)>& fn) const;

  // ---- key pairs (container_keys.cpp) ----
  // A new SM2 signing pair; its public key as X || Y.
  uint32_t GenerateEccSigningPair(Bytes& xy) const;
  // A new RSA signing pair of `bits` (1024 or 2048).
  uint32_t GenerateRsaSigningPair(uint32_t bits, simcrypto::PKey& key) const;
  // A new RSA signing (sign = true) or encryption pair, replacing the one
  // there; the container becomes an RSA container.
  uint32_t GenerateRsaPair(bool sign, uint32_t bits, simcrypto::PKey& key) const;
  // An RSA pair brought in the clear (a provider's imported private key
  // blob) replacing the signing (sign = true) or encryption pair; the
  // container becomes an RSA container.
  uint32_t PutRsaPair(bool sign, EVP_PKEY* key) const;
  // The encryption pair enveloped for the signing key (SM4-ECB under a key
  // SM2-encrypted for it), taken only if the private key matches the
  // public key sent with it.
  uint32_t ImportEnvelopedEccPair(const ContainerView& view, const ENVELOPEDKEYBLOB& env);
  // The encryption pair as an RSAPRIVATEKEYBLOB under a session key (ECB
  // algorithm `symAlgId`) wrapped with PKCS#1 v1.5 for the signing key.
  uint32_t ImportWrappedRsaPair(const ContainerView& view, uint32_t symAlgId, const Bytes& wrapped,
                                const Bytes& encrypted);

  // ---- private keys ----
  // SAR_OK when the caller may use a private key of a container of `type`
  // (any type when none is named).
  uint32_t AdmitPrivateKeyUse(const ContainerView& view,
                              std::optional<store::ContainerType> type) const;
  // Runs `use` with the signing (sign = true) or encryption private key,
  // once AdmitPrivateKeyUse admits it, one caller at a time.
  uint32_t WithPrivateKey(const ContainerView& view, bool sign,
                          std::optional<store::ContainerType> type,
                          const std::function<uint32_t(EVP_PKEY*)>& use);

  // ---- public parts (container_certs.cpp) ----
  // The signing or encryption pair; SAR_KEYNOTFOUNTERR when there is none.
  static uint32_t Pair(const ContainerView& view, bool sign, const store::KeyPair*& pair);
  // The DER certificate; SAR_CERTNOTFOUNTERR when there is none.
  static uint32_t Certificate(const ContainerView& view, bool sign, const Bytes*& der);
  // One well-formed X.509 certificate and nothing after it.
  uint32_t ImportCertificate(bool sign, const uint8_t* der, size_t length) const;
  // The same, admitted as `action` (kWriteKeys or kWritePublicObject).
  uint32_t PutCertificate(bool sign, const uint8_t* der, size_t length, Action action) const;
  // Takes the certificate away; SAR_CERTNOTFOUNTERR when there is none.
  uint32_t RemoveCertificate(bool sign, Action action) const;

 private:
  uint32_t PrivateKey(const ContainerView& view, bool sign, EVP_PKEY*& out);

  Application app_;
  std::string name_;
  std::mutex mutex_;  // one private key operation at a time
  uint64_t cachedGeneration_ = 0;
  simcrypto::PKey signKey_, encKey_;
};

}  // namespace ukey::token
