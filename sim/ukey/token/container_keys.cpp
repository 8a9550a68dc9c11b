// Key pairs of a container: generated on the key or imported protected for
// its signing key. A container holds either SM2 or RSA pairs, never both.
#include <openssl/crypto.h>

#include <cstring>

#include "sim/crypto/blobs.h"
#include "sim/ukey/token/container.h"

namespace ukey::token {

uint32_t Container::GenerateEccSigningPair(Bytes& xy) const {
  if (uint32_t rc = app_.Admit(Action::kWriteKeys)) return rc;
  simcrypto::PKey k = simcrypto::Sm2Generate();
  store::KeyPair pair;
  if (!k || !store::PairOfKey(k.get(), store::ContainerType::kEcc, pair)) return SAR_FAIL;
  xy = pair.pub;
  return Modify([&](Key&, store::Container& rec) -> uint32_t {
    if (rec.type == store::ContainerType::kRsa) return SAR_KEYUSAGEERR;
    rec.type = store::ContainerType::kEcc;
    rec.sign = pair;
    return SAR_OK;
  });
}

uint32_t Container::GenerateRsaSigningPair(uint32_t bits, simcrypto::PKey& key) const {
  return GenerateRsaPair(true, bits, key);
}

uint32_t Container::GenerateRsaPair(bool sign, uint32_t bits, simcrypto::PKey& key) const {
  if (uint32_t rc = app_.Admit(Action::kWriteKeys)) return rc;
  key = simcrypto::RsaGenerate(bits);
  store::KeyPair pair;
  if (!key || !store::PairOfKey(key.get(), store::ContainerType::kRsa, pair))
    return SAR_GENRSAKEYERR;
  return Modify([&](Key&, store::Container& rec) -> uint32_t {
    if (rec.type == store::ContainerType::kEcc) return SAR_KEYUSAGEERR;
    rec.type = store::ContainerType::kRsa;
    (sign ? rec.sign : rec.enc) = pair;
    return SAR_OK;
  });
}

uint32_t Container::PutRsaPair(bool sign, EVP_PKEY* key) const {
  if (uint32_t rc = app_.Admit(Action::kWriteKeys)) return rc;
  store::KeyPair pair;
  if (!key || !store::PairOfKey(key, store::ContainerType::kRsa, pair)) return SAR_INDATAERR;
  return Modify([&](Key&, store::Container& rec) -> uint32_t {
    if (rec.type == store::ContainerType::kEcc) return SAR_KEYUSAGEERR;
    rec.type = store::ContainerType::kRsa;
    (sign ? rec.sign : rec.enc) = pair;
    return SAR_OK;
  });
}

uint32_t Container::ImportEnvelopedEccPair(const ContainerView& view, const ENVELOPEDKEYBLOB& env) {
  if (uint32_t rc = app_.Admit(Action::kWriteKeys)) return rc;
  if (view.record->type != store::ContainerType::kEcc) return SAR_KEYNOTFOUNTERR;
  simcrypto::Sm2Cipher wrapped;
  if (!simcrypto::CipherFromBlob(&env.ECCCipherBlob, wrapped)) return SAR_INDATAERR;
  Bytes symKey;
  {
    std::lock_guard<std::mutex> g(mutex_);
    EVP_PKEY* signKey = nullptr;
    if (uint32_t rc = PrivateKey(view, true, signKey)) return rc;
    if (!simcrypto::Sm2Decrypt(signKey, wrapped, symKey)) return SAR_INDATAERR;
  }
  if (symKey.size() != 16) return SAR_INDATAERR;
  Bytes encrypted(env.cbEncryptedPriKey + 32, env.cbEncryptedPriKey + 64);
  Bytes d;
  if (!simcrypto::Sm4EcbDecrypt(symKey, encrypted, d)) return SAR_INDATAERR;
  // The pair is taken only if the private key matches the public key sent
  // with it.
  simcrypto::PKey key = simcrypto::Sm2FromPrivate(d);
  OPENSSL_cleanse(d.data(), d.size());
  Bytes sent = simcrypto::Low32(env.PubKey.XCoordinate);
  Bytes sentY = simcrypto::Low32(env.PubKey.YCoordinate);
  sent.insert(sent.end(), sentY.begin(), sentY.end());
  store::KeyPair pair;
  if (!key || !store::PairOfKey(key.get(), store::ContainerType::kEcc, pair) || pair.pub != sent)
    return SAR_INDATAERR;
  return Modify([&](Key&, store::Container& r) -> uint32_t {
    r.enc = pair;
    return SAR_OK;
  });
}

uint32_t Container::ImportWrappedRsaPair(const ContainerView& view, uint32_t symAlgId,
                                         const Bytes& wrapped, const Bytes& encrypted) {
  if (uint32_t rc = app_.Admit(Action::kWriteKeys)) return rc;
  if (view.record->type != store::ContainerType::kRsa) return SAR_KEYNOTFOUNTERR;
  Bytes session;
  {
    std::lock_guard<std::mutex> g(mutex_);
    EVP_PKEY* signKey = nullptr;
    if (uint32_t rc = PrivateKey(view, true, signKey)) return rc;
    if (!simcrypto::RsaDecrypt(signKey, wrapped.data(), wrapped.size(), session))
      return SAR_RSADECERR;
  }
  simcrypto::BlockMode mode;
  bool isMac = false;
  if (!simcrypto::BlockModeOf(symAlgId, mode, isMac) || isMac || mode != simcrypto::BlockMode::kEcb)
    return SAR_NOTSUPPORTYETERR;
  Bytes plain;
  if (!simcrypto::Sm4EcbDecryptEitherPadding(session, encrypted, plain)) return SAR_INDATAERR;
  if (plain.size() < sizeof(RSAPRIVATEKEYBLOB)) return SAR_INDATALENERR;
  RSAPRIVATEKEYBLOB blob;
  std::memcpy(&blob, plain.data(), sizeof blob);
  simcrypto::PKey k = simcrypto::RsaKeyFromPrivateBlob(&blob);
  OPENSSL_cleanse(&blob, sizeof blob);
  OPENSSL_cleanse(plain.data(), plain.size());
  store::KeyPair pair;
  if (!k || !store::PairOfKey(k.get(), store::ContainerType::kRsa, pair)) return SAR_INDATAERR;
  return Modify([&](Key&, store::Container& r) -> uint32_t {
    r.enc = pair;
    return SAR_OK;
  });
}

}  // namespace ukey::token
