// The library's handles: one table per process, each handle naming one
// object of one kind. Devices, applications and containers hold their token
// objects; session keys, digests, MACs and agreements their own state.
#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <mutex>

#include "platform/skf/skf.h"
#include "sim/crypto/gm_crypto.h"
#include "sim/ukey/token/container.h"

namespace ukey::skf {

using simcrypto::Bytes;
using store::Key;

enum class Kind { kDevice, kApp, kContainer, kSymKey, kHash, kMac, kAgreement };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  const Kind kind;
  std::mutex mutex;  // one call at a time per handle
};

struct DeviceObject : Object {
  explicit DeviceObject(token::Device d) : Object(Kind::kDevice), device(std::move(d)) {}
  token::Device device;
  token::DeviceAuth auth;
};

struct AppObject : Object {
  explicit AppObject(token::Application a) : Object(Kind::kApp), app(std::move(a)) {}
  token::Application app;
};

struct ContainerObject : Object {
  ContainerObject(token::Application app, std::string name)
      : Object(Kind::kContainer), container(std::move(app), std::move(name)) {}
  token::Container container;
};

struct SymKey : Object {
  SymKey() : Object(Kind::kSymKey) {}
  uint32_t algId = 0;
  Bytes key;
  simcrypto::BlockMode mode = simcrypto::BlockMode::kEcb;
  simcrypto::CipherCtx ctx;  // set between *Init and the end of the operation
  bool encrypting = false;
  BLOCKCIPHERPARAM param{};
};

struct Hash : Object {
  Hash() : Object(Kind::kHash) {}
  ~Hash() override { EVP_MD_CTX_free(ctx); }
  EVP_MD_CTX* ctx = nullptr;
};

struct Mac : Object {
  Mac() : Object(Kind::kMac) {}
  Bytes key;
  Bytes chain;    // the running CBC value
  Bytes pending;  // bytes not yet a whole block
  bool padding = false;
};

// The initiator's side of an SM2 key exchange between
// SKF_GenerateAgreementDataWithECC and SKF_GenerateKeyWithECC.
struct Agreement : Object {
  Agreement() : Object(Kind::kAgreement) {}
  ~Agreement() override { OPENSSL_cleanse(tempD.data(), tempD.size()); }
  HCONTAINER container = nullptr;  // whose encryption pair takes part
  ULONG algId = 0;                 // of the session key to come
  Bytes id;                        // the initiator's identifier
  Bytes tempD, tempX, tempY;       // the ephemeral pair
};

HANDLE AddHandle(std::shared_ptr<Object> object);
std::shared_ptr<Object> FindHandle(HANDLE h, Kind kind);
template <class T>
std::shared_ptr<T> Find(HANDLE h, Kind kind) {
  return std::static_pointer_cast<T>(FindHandle(h, kind));
}
bool RemoveHandle(HANDLE h, Kind kind);

// Handle checks: the object, and the key it belongs to while still plugged.
ULONG WithDevice(DEVHANDLE h, std::shared_ptr<DeviceObject>& dev, std::shared_ptr<const Key>& key);
ULONG WithApp(HAPPLICATION h, std::shared_ptr<AppObject>& app, std::shared_ptr<const Key>& key,
              const store::Application*& a);
ULONG WithContainer(HCONTAINER h, std::shared_ptr<ContainerObject>& c, token::ContainerView& view);

}  // namespace ukey::skf
