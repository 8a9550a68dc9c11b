// Entry points: slots, tokens and mechanisms.
#include <cstring>

#include "sim/ukey/pkcs11/guarded.h"
#include "sim/ukey/pkcs11/internal.h"

using namespace ukey::p11;

namespace {

// Implements Cryptoki's two-call list pattern. A null out returns the count, and a short buffer
// returns CKR_BUFFER_TOO_SMALL with the count needed. Items are otherwise copied bytewise, so T
// must be trivially copyable, as slot IDs and mechanism types are.
template <class T>
CK_RV PutList(const std::vector<T>& items, T* out, CK_ULONG_PTR count) {
  CK_ULONG n = items.size();
  if (!out) {
    *count = n;
    return CKR_OK;
  }
  if (*count < n) {
    *count = n;
    return CKR_BUFFER_TOO_SMALL;
  }
  if (n) std::memcpy(out, items.data(), n * sizeof(T));
  *count = n;
  return CKR_OK;
}

}  // namespace

extern "C" {

CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount) {
  return Guarded("C_GetSlotList", [&]() -> CK_RV {
    if (!pulCount) return CKR_ARGUMENTS_BAD;
    // Any nonzero tokenPresent counts as true.
    return PutList(SlotList(tokenPresent != CK_FALSE), pSlotList, pulCount);
  });
}

CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo) {
  return Guarded("C_GetSlotInfo", [&]() -> CK_RV {
    if (!pInfo) return CKR_ARGUMENTS_BAD;
    return SlotInfo(slotID, *pInfo);
  });
}

CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
  return Guarded("C_GetTokenInfo", [&]() -> CK_RV {
    if (!pInfo) return CKR_ARGUMENTS_BAD;
    return TokenInfo(slotID, *pInfo);
  });
}

CK_RV C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList,
                         CK_ULONG_PTR pulCount) {
  return Guarded("C_GetMechanismList", [&]() -> CK_RV {
    if (!pulCount) return CKR_ARGUMENTS_BAD;
    // The list is built in full on each call, so the length query and the filling call each build
    // it again.
    std::vector<CK_MECHANISM_TYPE> list;
    if (CK_RV rv = MechanismList(slotID, list)) return rv;
    return PutList(list, pMechanismList, pulCount);
  });
}

CK_RV C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo) {
  return Guarded("C_GetMechanismInfo", [&]() -> CK_RV {
    if (!pInfo) return CKR_ARGUMENTS_BAD;
    return MechanismInfo(slotID, type, *pInfo);
  });
}

// Keys are made with the `ukey` tool, never re-initialised through here.
CK_RV C_InitToken(CK_SLOT_ID, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR) {
  // Every call returns CKR_FUNCTION_NOT_SUPPORTED, whatever the slot or PINs.
  return Guarded("C_InitToken", []() -> CK_RV { return CKR_FUNCTION_NOT_SUPPORTED; });
}

CK_RV C_WaitForSlotEvent(CK_FLAGS, CK_SLOT_ID_PTR, CK_VOID_PTR) {
  // Every call returns CKR_FUNCTION_NOT_SUPPORTED, whatever the flags.
  return Guarded("C_WaitForSlotEvent", []() -> CK_RV { return CKR_FUNCTION_NOT_SUPPORTED; });
}

}  // extern "C"
