// The frame of every Cryptoki function: an injected failure first (`ukey
// fault C_Sign 0x30`), then the library's initialisation, then the function,
// with no exception leaving the module.
#pragma once

#include <p11-kit/pkcs11.h>

#include <new>

namespace ukey::p11 {

// An injected failure for `name`, 0 for none.
CK_RV InjectedFault(const char* name);
bool Initialized();

template <class Fn>
CK_RV Guarded(const char* name, Fn&& fn) {
  if (CK_RV f = InjectedFault(name)) return f;
  if (!Initialized()) return CKR_CRYPTOKI_NOT_INITIALIZED;
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    return CKR_HOST_MEMORY;
  } catch (...) {
    return CKR_GENERAL_ERROR;
  }
}

}  // namespace ukey::p11
