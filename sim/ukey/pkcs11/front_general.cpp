// Entry points: initialisation and the library's information.
#include <cstring>

#include "sim/ukey/pkcs11/guarded.h"
#include "sim/ukey/pkcs11/internal.h"

using namespace ukey::p11;

extern "C" {

// Unlike the other entries, this one is not wrapped in Guarded. It checks InjectedFault directly
// and turns any exception from Initialize into CKR_GENERAL_ERROR.
CK_RV C_Initialize(CK_VOID_PTR pInitArgs) {
  if (CK_RV f = InjectedFault("C_Initialize")) return f;
  try {
    return Initialize(static_cast<const CK_C_INITIALIZE_ARGS*>(pInitArgs));
  } catch (...) {
    return CKR_GENERAL_ERROR;
  }
}

CK_RV C_Finalize(CK_VOID_PTR pReserved) {
  return Guarded("C_Finalize", [&]() -> CK_RV {
    // The reserved argument must be null.
    if (pReserved) return CKR_ARGUMENTS_BAD;
    return Finalize();
  });
}

CK_RV C_GetInfo(CK_INFO_PTR pInfo) {
  return Guarded("C_GetInfo", [&]() -> CK_RV {
    if (!pInfo) return CKR_ARGUMENTS_BAD;
    FillInfo(*pInfo);
    return CKR_OK;
  });
}

}  // extern "C"
