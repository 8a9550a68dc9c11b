#include "sim/ukey/csp/csp_work.h"

#include <openssl/x509.h>

#include <algorithm>

#include "platform/csp/csp.h"
#include "platform/skf/skf.h"
#include "sim/ukey/store/key_types.h"
#include "sim/ukey/token/inventory.h"

namespace ukey::csp {
namespace {

using namespace platform::csp;
using store::ContainerType;

uint32_t FromSar(uint32_t sar) {
  switch (sar) {
    case SAR_OK:
      return kOk;
    case SAR_USER_NOT_LOGGED_IN:
      return kScardNotAuthenticated;
    case SAR_PIN_INCORRECT:
      return kScardWrongChv;
    case SAR_PIN_LOCKED:
      return kScardChvBlocked;
    case SAR_DEVICE_REMOVED:
      return kScardRemovedCard;
    case SAR_KEYNOTFOUNTERR:
      return kNteNoKey;
    case SAR_CERTNOTFOUNTERR:
      return kScardNoSuchCertificate;
    case SAR_INDATAERR:
      return kNteBadData;
    case SAR_INDATALENERR:
      return kNteBadLen;
    case SAR_INVALIDHANDLEERR:
    case SAR_FILE_NOT_EXIST:
      return kNteBadKeyset;
    case SAR_FILE_ALREADY_EXIST:
      return kNteExists;
    default:
      return kNteFail;
  }
}

bool Shown(const store::Container& c) {
  return c.type == ContainerType::kRsa || c.type == ContainerType::kEmpty;
}

std::vector<std::string> ShownNames(const store::Application& app) {
  std::vector<std::string> names;
  for (const auto& c : app.containers)
    if (Shown(c)) names.push_back(c.name);
  return names;
}

// The record of the session's application while the key is plugged in.
uint32_t Live(OrvaCspSession& s, std::shared_ptr<const store::Key>& key,
              const store::Application*& app) {
  return FromSar(s.app->Live(key, app));
}

// The session's container as it is now.
uint32_t View(OrvaCspSession& s, token::ContainerView& view) {
  if (!s.open) return kNteNoKey;
  uint32_t rc = FromSar(s.open->Live(view));
  if (rc) return rc;
  return Shown(*view.record) ? kOk : kNteBadKeyset;
}

bool SignSpec(uint32_t keySpec, bool& sign) {
  if (keySpec != kAtSignature && keySpec != kAtKeyExchange) return false;
  sign = keySpec == kAtSignature;
  return true;
}

// A fresh container name: 32 hexadecimal digits, the longest name a
// container of the store takes (a bracketed GUID would be refused).
std::string NewName() {
  uint8_t r[16];
  simcrypto::RandomBytes(r, sizeof r);
  return simcrypto::ToHex(r, sizeof r);
}

}  // namespace

uint32_t Acquire(const std::string& provider, const std::string& container, uint32_t flags,
                 const char* pin, OrvaCspSession*& out) {
  std::vector<int32_t> types = store::TypesServedByProvider(provider);
  if (types.empty()) return kNteKeysetNotDef;
  store::KeyStore keys(store::KeyStore::DefaultRoot());
  std::vector<token::KeyEntry> entries = token::Inventory(keys);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.serial < b.serial; });
  const token::KeyEntry* chosen = nullptr;
  for (const auto& e : entries)
    if (e.present && std::count(types.begin(), types.end(), e.typeCode)) {
      chosen = &e;
      break;
    }
  if (!chosen) return kScardNoSmartcard;
  std::optional<token::Device> device;
  if (uint32_t rc = token::Device::Connect(keys, chosen->serial, device)) return FromSar(rc);
  std::shared_ptr<const store::Key> key;
  if (uint32_t rc = device->Live(key)) return FromSar(rc);
  if (key->apps.empty()) return kNteBadKeyset;
  auto s = std::make_unique<OrvaCspSession>();
  s->provider = provider;
  s->app.emplace(*device, key->apps.front().name);
  if (pin)
    if (uint32_t rc = FromSar(s->app->VerifyPin(token::PinKind::kUser, pin, nullptr))) return rc;
  const store::Application& app = key->apps.front();
  auto find = [&](const std::string& name) -> const store::Container* {
    for (const auto& c : app.containers)
      if (c.name == name) return &c;
    return nullptr;
  };

  if ((flags & kVerifyContext) == kVerifyContext) {
    if (!container.empty()) return kNteBadFlags;
    out = s.release();
    return kOk;
  }
  std::string name = container;
  if (flags & kDeleteKeyset) {
    const store::Container* c = find(name);
    if (!c || !Shown(*c)) return kNteBadKeyset;
    return FromSar(s->app->DeleteContainer(name));
  }
  if (flags & kNewKeyset) {
    if (name.empty()) name = NewName();
    if (find(name)) return kNteExists;
    if (!store::ValidName(name)) return kNteBadKeyset;
    if (uint32_t rc = FromSar(s->app->CreateContainer(name))) return rc;
  } else {
    if (name.empty()) {
      std::vector<std::string> names = ShownNames(app);
      if (names.empty()) return kNteBadKeyset;
      name = names.front();
    }
    const store::Container* c = find(name);
    if (!c || !Shown(*c)) return kNteBadKeyset;
  }
  s->container = name;
  s->open = std::make_shared<token::Container>(*s->app, name);
  out = s.release();
  return kOk;
}

uint32_t ContainerName(OrvaCspSession& s, uint32_t index, std::string& name) {
  std::shared_ptr<const store::Key> key;
  const store::Application* app = nullptr;
  if (uint32_t rc = Live(s, key, app)) return rc;
  std::vector<std::string> names = ShownNames(*app);
  if (index >= names.size()) return kErrorNoMoreItems;
  name = names[index];
  return kOk;
}

uint32_t Login(OrvaCspSession& s, const std::string& pin) {
  return FromSar(s.app->VerifyPin(token::PinKind::kUser, pin, nullptr));
}

uint32_t Certificate(OrvaCspSession& s, uint32_t keySpec, Bytes& der) {
  bool sign;
  if (!SignSpec(keySpec, sign)) return kNteBadKey;
  token::ContainerView view;
  if (uint32_t rc = View(s, view)) return rc;
  const Bytes& cert = sign ? view.record->signCert : view.record->encCert;
  if (!cert.empty()) {
    der = cert;
    return kOk;
  }
  return (sign ? view.record->sign : view.record->enc).Present() ? kScardNoSuchCertificate
                                                                 : kNteNoKey;
}

uint32_t SetCertificate(OrvaCspSession& s, uint32_t keySpec, const Bytes& der) {
  bool sign;
  if (!SignSpec(keySpec, sign)) return kNteBadKey;
  token::ContainerView view;
  if (uint32_t rc = View(s, view)) return rc;
  return FromSar(s.open->ImportCertificate(sign, der.data(), der.size()));
}

uint32_t GenerateKey(OrvaCspSession& s, uint32_t keySpec, uint32_t bits) {
  bool sign;
  if (!SignSpec(keySpec, sign)) return kNteBadKey;
  if (bits == 0) bits = 2048;
  if (bits != 1024 && bits != 2048) return kNteBadFlags;
  token::ContainerView view;
  if (uint32_t rc = View(s, view)) return rc;
  simcrypto::PKey key;
  return FromSar(s.open->GenerateRsaPair(sign, bits, key));
}

uint32_t PublicKey(OrvaCspSession& s, uint32_t keySpec, Bytes& spki) {
  bool sign;
  if (!SignSpec(keySpec, sign)) return kNteBadKey;
  token::ContainerView view;
  if (uint32_t rc = View(s, view)) return rc;
  const store::KeyPair& pair = sign ? view.record->sign : view.record->enc;
  if (!pair.Present()) return kNteNoKey;
  simcrypto::PKey key;
  if (!pair.priv.empty()) {
    key = simcrypto::PrivateKeyFromDer(pair.priv);
  } else {
    simcrypto::RsaParts parts;
    parts.n = pair.pub;
    parts.e = {0x01, 0x00, 0x01};
    key = simcrypto::RsaFromParts(parts, false);
  }
  int n = key ? i2d_PUBKEY(key.get(), nullptr) : 0;
  if (n <= 0) return kNteBadKey;
  spki.assign(static_cast<size_t>(n), 0);
  unsigned char* p = spki.data();
  i2d_PUBKEY(key.get(), &p);
  return kOk;
}

uint32_t SignHash(OrvaCspSession& s, uint32_t keySpec, uint32_t hashAlg, const Bytes& hash,
                  Bytes& signature) {
  static const Bytes kMd5 = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                             0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
  static const Bytes kSha1 = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                              0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
  static const Bytes kSha256 = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  bool sign;
  if (!SignSpec(keySpec, sign)) return kNteBadKey;
  Bytes input;
  size_t size = 0;
  switch (hashAlg) {
    case kCalgMd5:
      input = kMd5, size = 16;
      break;
    case kCalgSha1:
      input = kSha1, size = 20;
      break;
    case kCalgSha256:
      input = kSha256, size = 32;
      break;
    case kCalgSsl3Shamd5:
      size = 36;
      break;
    default:
      return kNteBadAlgid;
  }
  if (hash.size() != size) return kNteBadLen;
  input.insert(input.end(), hash.begin(), hash.end());
  token::ContainerView view;
  if (uint32_t rc = View(s, view)) return rc;
  bool ok = false;
  uint32_t rc = s.open->WithPrivateKey(view, sign, ContainerType::kRsa, [&](EVP_PKEY* k) {
    ok = simcrypto::RsaSignRaw(k, input.data(), input.size(), signature);
    return 0u;
  });
  if (rc) return FromSar(rc);
  return ok ? kOk : kNteFail;
}

uint32_t Decrypt(OrvaCspSession& s, uint32_t keySpec, const Bytes& in, Bytes& out) {
  bool sign;
  if (!SignSpec(keySpec, sign)) return kNteBadKey;
  token::ContainerView view;
  if (uint32_t rc = View(s, view)) return rc;
  bool ok = false;
  uint32_t rc = s.open->WithPrivateKey(view, sign, ContainerType::kRsa, [&](EVP_PKEY* k) -> uint32_t {
    if (in.size() != static_cast<size_t>(EVP_PKEY_get_size(k))) return SAR_INDATALENERR;
    ok = simcrypto::RsaDecrypt(k, in.data(), in.size(), out);
    return 0u;
  });
  if (rc) return FromSar(rc);
  return ok ? kOk : kNteBadData;
}

uint32_t ImportKeyPair(OrvaCspSession& s, uint32_t keySpec, const Bytes& pkcs8) {
  bool sign;
  if (!SignSpec(keySpec, sign)) return kNteBadKey;
  token::ContainerView view;
  if (uint32_t rc = View(s, view)) return rc;
  simcrypto::PKey key = simcrypto::PrivateKeyFromDer(pkcs8);
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return kNteBadData;
  return FromSar(s.open->PutRsaPair(sign, key.get()));
}

}  // namespace ukey::csp
