// The provider's entry points: each checks the caller's arguments, hands
// off to csp_work.cpp and answers by the buffer rule of provider.h, with no
// exception leaving the library. `ukey fault` failures apply under the
// names "Csp" followed by the entry's name (CspAcquire, CspSignHash, ...).
#include <cstring>
#include <new>

#include "platform/csp/csp.h"
#include "platform/csp/provider.h"
#include "sim/ukey/csp/csp_work.h"
#include "sim/ukey/store/faults.h"

namespace {

using namespace platform::csp;
using ukey::csp::Bytes;

constexpr size_t kMaxName = 256;
constexpr uint32_t kMaxData = 1u << 16;

template <class Fn>
uint32_t Guarded(const char* name, Fn&& fn) {
  if (uint32_t f = ukey::store::FaultList(ukey::store::KeyStore::DefaultRoot()).Take(name))
    return f;
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    return kNteFail;
  } catch (...) {
    return kNteFail;
  }
}

uint32_t Put(const Bytes& data, uint8_t* out, uint32_t* length) {
  uint32_t need = static_cast<uint32_t>(data.size());
  if (!out) {
    *length = need;
    return kOk;
  }
  if (*length < need) {
    *length = need;
    return kErrorMoreData;
  }
  if (need) std::memcpy(out, data.data(), need);
  *length = need;
  return kOk;
}

bool Text(const char* s, std::string& out) {
  if (!s) {
    out.clear();
    return true;
  }
  size_t n = strnlen(s, kMaxName + 1);
  if (n > kMaxName) return false;
  out.assign(s, n);
  return true;
}

uint32_t Acquire(const char* provider, const char* container, uint32_t flags, const char* pin,
                 OrvaCspSession** session) {
  return Guarded("CspAcquire", [&]() -> uint32_t {
    std::string p, c, secret;
    if (!session || !provider || !Text(provider, p) || !Text(container, c) || !Text(pin, secret))
      return kErrorInvalidParameter;
    *session = nullptr;
    OrvaCspSession* made = nullptr;
    uint32_t rc = ukey::csp::Acquire(p, c, flags, pin ? secret.c_str() : nullptr, made);
    if (rc) {
      delete made;
      return rc;
    }
    *session = made;
    return kOk;
  });
}

void Release(OrvaCspSession* session) {
  delete session;
}

uint32_t EnumContainers(OrvaCspSession* s, uint32_t index, char* name, uint32_t* length) {
  return Guarded("CspEnumContainers", [&]() -> uint32_t {
    if (!s || !length) return kErrorInvalidParameter;
    std::string n;
    if (uint32_t rc = ukey::csp::ContainerName(*s, index, n)) return rc;
    Bytes text(n.begin(), n.end());
    text.push_back(0);
    return Put(text, reinterpret_cast<uint8_t*>(name), length);
  });
}

uint32_t Login(OrvaCspSession* s, const char* pin) {
  return Guarded("CspLogin", [&]() -> uint32_t {
    std::string p;
    if (!s || !pin || !Text(pin, p)) return kErrorInvalidParameter;
    return ukey::csp::Login(*s, p);
  });
}

uint32_t GetCertificate(OrvaCspSession* s, uint32_t keySpec, uint8_t* der, uint32_t* length) {
  return Guarded("CspGetCertificate", [&]() -> uint32_t {
    if (!s || !length) return kErrorInvalidParameter;
    Bytes cert;
    if (uint32_t rc = ukey::csp::Certificate(*s, keySpec, cert)) return rc;
    return Put(cert, der, length);
  });
}

uint32_t SetCertificate(OrvaCspSession* s, uint32_t keySpec, const uint8_t* der,
                        uint32_t length) {
  return Guarded("CspSetCertificate", [&]() -> uint32_t {
    if (!s || !der || length == 0 || length > kMaxData) return kErrorInvalidParameter;
    return ukey::csp::SetCertificate(*s, keySpec, Bytes(der, der + length));
  });
}

uint32_t GenerateKey(OrvaCspSession* s, uint32_t keySpec, uint32_t bits) {
  return Guarded("CspGenerateKey", [&]() -> uint32_t {
    if (!s) return kErrorInvalidParameter;
    return ukey::csp::GenerateKey(*s, keySpec, bits);
  });
}

uint32_t GetPublicKey(OrvaCspSession* s, uint32_t keySpec, uint8_t* spki, uint32_t* length) {
  return Guarded("CspGetPublicKey", [&]() -> uint32_t {
    if (!s || !length) return kErrorInvalidParameter;
    Bytes key;
    if (uint32_t rc = ukey::csp::PublicKey(*s, keySpec, key)) return rc;
    return Put(key, spki, length);
  });
}

uint32_t SignHash(OrvaCspSession* s, uint32_t keySpec, uint32_t hashAlg, const uint8_t* hash,
                  uint32_t hashLength, uint8_t* signature, uint32_t* length) {
  return Guarded("CspSignHash", [&]() -> uint32_t {
    if (!s || !hash || !length || hashLength > 64) return kErrorInvalidParameter;
    Bytes sig;
    if (uint32_t rc = ukey::csp::SignHash(*s, keySpec, hashAlg, Bytes(hash, hash + hashLength), sig))
      return rc;
    return Put(sig, signature, length);
  });
}

uint32_t Decrypt(OrvaCspSession* s, uint32_t keySpec, const uint8_t* in, uint32_t inLength,
                 uint8_t* out, uint32_t* length) {
  return Guarded("CspDecrypt", [&]() -> uint32_t {
    if (!s || !in || !length || inLength == 0 || inLength > 512) return kErrorInvalidParameter;
    Bytes plain;
    if (uint32_t rc = ukey::csp::Decrypt(*s, keySpec, Bytes(in, in + inLength), plain)) return rc;
    return Put(plain, out, length);
  });
}

uint32_t ImportKeyPair(OrvaCspSession* s, uint32_t keySpec, const uint8_t* pkcs8, uint32_t length) {
  return Guarded("CspImportKeyPair", [&]() -> uint32_t {
    if (!s || !pkcs8 || length == 0 || length > kMaxData) return kErrorInvalidParameter;
    return ukey::csp::ImportKeyPair(*s, keySpec, Bytes(pkcs8, pkcs8 + length));
  });
}

const OrvaCspFunctions kFunctions = {ORVA_CSP_INTERFACE_VERSION, Acquire,        Release,
                                     EnumContainers,             Login,          GetCertificate,
                                     SetCertificate,             GenerateKey,    GetPublicKey,
                                     SignHash,                   Decrypt,        ImportKeyPair};

}  // namespace

extern "C" const OrvaCspFunctions* OrvaCspGetFunctions() {
  return &kFunctions;
}
