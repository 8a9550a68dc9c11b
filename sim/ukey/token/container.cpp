#include "sim/ukey/token/container.h"

#include <openssl/evp.h>

#include <map>
#include <mutex>

namespace ukey::token {

namespace {

// Private keys decoded once per process. Decoding (for SM2 the public point
// too) costs more than the signature itself, and every call of a client
// opens the container afresh. Keyed by the digest of the key bytes, so a key
// replaced in the store is decoded anew and the bytes are not kept twice.
simcrypto::PKey DecodedPrivateKey(store::ContainerType type, const Bytes& priv) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(priv.data(), priv.size(), md, &n, EVP_sha256(), nullptr) != 1) return nullptr;
  std::string id(reinterpret_cast<const char*>(md), n);
  id += static_cast<char>(type);
  static std::mutex mutex;
  static std::map<std::string, simcrypto::PKey> decoded;
  std::lock_guard<std::mutex> lock(mutex);
  auto at = decoded.find(id);
  if (at == decoded.end()) {
    simcrypto::PKey key = type == store::ContainerType::kRsa ? simcrypto::PrivateKeyFromDer(priv)
                                                             : simcrypto::Sm2FromPrivate(priv);
    if (!key) return nullptr;
    if (decoded.size() >= 64) decoded.clear();  // keys come and go; a few are in use
    at = decoded.emplace(std::move(id), std::move(key)).first;
  }
  if (EVP_PKEY_up_ref(at->second.get()) != 1) return nullptr;
  return simcrypto::PKey(at->second.get());
}

}  // namespace

Container::Container(Application app, std::string name)
    : app_(std::move(app)), name_(std::move(name)) {}

uint32_t Container::Live(ContainerView& view) const {
  const store::Application* a = nullptr;
  if (uint32_t rc = app_.Live(view.key, a)) return rc;
  for (const auto& cont : a->containers)
    if (cont.name == name_) {
      view.record = &cont;
      return SAR_OK;
    }
  return SAR_INVALIDHANDLEERR;
}

uint32_t Container::Modify(const std::function<uint32_t(Key&, store::Container&)>& fn) const {
  return app_.Modify([&](Key& k, store::Application& a, bool&) -> uint32_t {
    store::Container* rec = a.FindContainer(name_);
    if (!rec) return SAR_INVALIDHANDLEERR;
    return fn(k, *rec);
  });
}

uint32_t Container::AdmitPrivateKeyUse(const ContainerView& view,
                                       std::optional<store::ContainerType> type) const {
  if (uint32_t rc = app_.Admit(Action::kUsePrivateKey)) return rc;
  if (type && view.record->type != *type) return SAR_KEYNOTFOUNTERR;
  return SAR_OK;
}

uint32_t Container::WithPrivateKey(const ContainerView& view, bool sign,
                                   std::optional<store::ContainerType> type,
                                   const std::function<uint32_t(EVP_PKEY*)>& use) {
  if (uint32_t rc = AdmitPrivateKeyUse(view, type)) return rc;
  std::lock_guard<std::mutex> g(mutex_);
  EVP_PKEY* key = nullptr;
  if (uint32_t rc = PrivateKey(view, sign, key)) return rc;
  return use(key);
}

uint32_t Container::PrivateKey(const ContainerView& view, bool sign, EVP_PKEY*& out) {
  if (cachedGeneration_ != view.key->generation) {
    signKey_.reset();
    encKey_.reset();
    cachedGeneration_ = view.key->generation;
  }
  simcrypto::PKey& slot = sign ? signKey_ : encKey_;
  const store::KeyPair& pair = sign ? view.record->sign : view.record->enc;
  if (!slot) {
    if (!pair.Present() || pair.priv.empty()) return SAR_KEYNOTFOUNTERR;
    slot = DecodedPrivateKey(view.record->type, pair.priv);
    if (!slot) return SAR_KEYINFOTYPEERR;
  }
  out = slot.get();
  return SAR_OK;
}

}  // namespace ukey::token
