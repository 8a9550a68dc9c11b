// The library's per-process state: handles, the secure state of opened
// applications, the vendor this copy of the library serves, and the helpers
// every SKF function uses to check its handles and reach the key.
#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/ukey/crypto/gm_crypto.h"
#include "platform/skf/skf.h"
#include "sim/ukey/store/key_store.h"

namespace ukey::skf {

using crypto::Bytes;
using store::Key;

enum class Kind { kDevice, kApp, kContainer, kSymKey, kHash, kMac, kAgreement };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  const Kind kind;
  std::mutex mutex;  // one call at a time per handle
};

struct Device : Object {
  Device() : Object(Kind::kDevice) {}
  std::string serial;
  uint32_t insertion = 0;
  Bytes lastRandom;  // the challenge of the next SKF_DevAuth
  bool authenticated = false;
};

struct App : Object {
  App() : Object(Kind::kApp) {}
  std::string serial;
  uint32_t insertion = 0;
  std::string name;
};

struct Container : Object {
  Container() : Object(Kind::kContainer) {}
  std::string serial;
  uint32_t insertion = 0;
  std::string app;
  std::string name;
  // Private keys rebuilt from the record, kept while the record is unchanged.
  uint64_t cachedGeneration = 0;
  crypto::PKey signKey, encKey;
};

struct SymKey : Object {
  SymKey() : Object(Kind::kSymKey) {}
  uint32_t algId = 0;
  Bytes key;
  crypto::BlockMode mode = crypto::BlockMode::kEcb;
  crypto::CipherCtx ctx;  // set between *Init and the end of the operation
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

// ---- handles ----
HANDLE AddHandle(std::shared_ptr<Object> object);
std::shared_ptr<Object> FindHandle(HANDLE h, Kind kind);
template <class T>
std::shared_ptr<T> Find(HANDLE h, Kind kind) {
  return std::static_pointer_cast<T>(FindHandle(h, kind));
}
bool RemoveHandle(HANDLE h, Kind kind);

// ---- the store and this library's vendor ----
store::KeyStore Store();
// True when this copy of the library serves keys of `typeCode`.
bool Serves(int32_t typeCode);

// The key of a handle if it is still plugged in (same insertion).
ULONG LiveKey(const std::string& serial, uint32_t insertion, std::shared_ptr<const Key>& key);

// Handle checks: the object, and the key it belongs to while still plugged.
ULONG WithDevice(DEVHANDLE h, std::shared_ptr<Device>& dev, std::shared_ptr<const Key>& key);
ULONG WithApp(HAPPLICATION h, std::shared_ptr<App>& app, std::shared_ptr<const Key>& key,
              const store::Application*& a);
ULONG WithContainer(HCONTAINER h, std::shared_ptr<Container>& c, std::shared_ptr<const Key>& key,
                    const store::Container*& rec);

// Changes the application's record under the key's exclusive lock.
ULONG ModifyApp(const App& app,
                const std::function<ULONG(Key&, store::Application&, bool& saveAnyway)>& fn);
// Changes the container's record likewise.
ULONG ModifyContainer(const Container& c, const std::function<ULONG(Key&, store::Container&)>& fn);

// Secure state of an application in this process.
struct SecureState {
  bool user = false;
  bool admin = false;
};
SecureState GetSecureState(const std::string& serial, uint32_t insertion, const std::string& app);
void SetSecureState(const std::string& serial, uint32_t insertion, const std::string& app,
                    SecureState state);

// True when `rights` (SECURE_*_ACCOUNT) admit the current state.
bool RightsAllow(ULONG rights, SecureState state);

// ---- session keys (skf_symm.cpp) ----
// True for an algorithm identifier a session key can be made for.
bool IsSessionKeyAlg(ULONG algId);
// A key object for 16 key bytes, its handle in *phKey.
ULONG MakeSymKey(const Bytes& key, ULONG algId, HANDLE* phKey);
// Decrypts all of `in` at once with a key that has no handle.
ULONG SymDecryptAll(const Bytes& key, ULONG algId, const Bytes& in, Bytes& out);

// ---- the common frame of every function ----
// An injected failure for `name`, 0 for none.
ULONG InjectedFault(const char* name);

template <class Fn>
ULONG Guarded(const char* name, Fn&& fn) {
  if (ULONG f = InjectedFault(name)) return f;
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    return SAR_MEMORYERR;
  } catch (...) {
    return SAR_UNKNOWNERR;
  }
}

// Copies `data` to the caller's buffer with the interface's size rules: a
// null buffer asks for the size; a short one gets SAR_BUFFER_TOO_SMALL and
// the size needed.
ULONG PutBytes(const Bytes& data, BYTE* out, ULONG* outLen);
// A name list: each name NUL-terminated, then one more NUL.
Bytes NameList(const std::vector<std::string>& names);

// A C string argument of at most `max` bytes; false when null or too long.
bool ArgString(const char* s, size_t max, std::string& out);

// Fixed-width big-endian fields: the last 32 bytes of a 64-byte coordinate.
Bytes Low32(const BYTE* field64);
void PutRight(BYTE* field, size_t width, const Bytes& value);

}  // namespace ukey::skf
