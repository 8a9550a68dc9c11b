// Entry points: sessions, login and PINs.
#include "sim/ukey/pkcs11/guarded.h"
#include "sim/ukey/pkcs11/internal.h"

using namespace ukey::p11;

namespace {

// The longest PIN argument copied at all.
constexpr CK_ULONG kMaxPinBytes = 256;

// Copies a PIN by its given length, so no terminator is needed and zero bytes inside it are kept.
// A PIN over 256 bytes is refused before anything is copied.
CK_RV PinArg(CK_UTF8CHAR_PTR pin, CK_ULONG len, std::string& out) {
  // A null PIN would ask for a protected path to the key, which it has not.
  if (!pin) return CKR_ARGUMENTS_BAD;
  if (len > kMaxPinBytes) return CKR_PIN_LEN_RANGE;
  out.assign(reinterpret_cast<const char*>(pin), len);
  return CKR_OK;
}

}  // namespace

extern "C" {

// The application pointer and the notify callback are not used.
CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY,
                    CK_SESSION_HANDLE_PTR phSession) {
  return Guarded("C_OpenSession", [&]() -> CK_RV {
    if (!phSession) return CKR_ARGUMENTS_BAD;
    return OpenSession(slotID, flags, *phSession);
  });
}

CK_RV C_CloseSession(CK_SESSION_HANDLE hSession) {
  return Guarded("C_CloseSession", [&]() -> CK_RV { return CloseSession(hSession); });
}

CK_RV C_CloseAllSessions(CK_SLOT_ID slotID) {
  return Guarded("C_CloseAllSessions", [&]() -> CK_RV { return CloseAllSessions(slotID); });
}

CK_RV C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo) {
  return Guarded("C_GetSessionInfo", [&]() -> CK_RV {
    if (!pInfo) return CKR_ARGUMENTS_BAD;
    return GetSessionInfo(hSession, *pInfo);
  });
}

// The PIN is checked before the session is looked up, so a null PIN gives CKR_ARGUMENTS_BAD even
// with a bad handle.
CK_RV C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin,
              CK_ULONG ulPinLen) {
  return Guarded("C_Login", [&]() -> CK_RV {
    std::string pin;
    if (CK_RV rv = PinArg(pPin, ulPinLen, pin)) return rv;
    return Login(hSession, userType, pin);
  });
}

CK_RV C_Logout(CK_SESSION_HANDLE hSession) {
  return Guarded("C_Logout", [&]() -> CK_RV { return Logout(hSession); });
}

CK_RV C_InitPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
  return Guarded("C_InitPIN", [&]() -> CK_RV {
    std::string pin;
    if (CK_RV rv = PinArg(pPin, ulPinLen, pin)) return rv;
    return InitPin(hSession, pin);
  });
}

// The old PIN is checked first, then the new one. Either failure returns before SetPin runs.
CK_RV C_SetPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen,
               CK_UTF8CHAR_PTR pNewPin, CK_ULONG ulNewLen) {
  return Guarded("C_SetPIN", [&]() -> CK_RV {
    std::string oldPin, newPin;
    if (CK_RV rv = PinArg(pOldPin, ulOldLen, oldPin)) return rv;
    if (CK_RV rv = PinArg(pNewPin, ulNewLen, newPin)) return rv;
    return SetPin(hSession, oldPin, newPin);
  });
}

}  // extern "C"
