#include "sim/ukey/token/container.h"

namespace ukey::token {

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
    slot = view.record->type == store::ContainerType::kRsa ? simcrypto::PrivateKeyFromDer(pair.priv)
                                                           : simcrypto::Sm2FromPrivate(pair.priv);
    if (!slot) return SAR_KEYINFOTYPEERR;
  }
  out = slot.get();
  return SAR_OK;
}

}  // namespace ukey::token
