// Entry points of the interface this key does not offer: operation state,
// multi-part encryption, digests, recovery, the combined functions, secret
// keys and wrapping. Each still answers as an initialised library must.
#include "sim/ukey/pkcs11/guarded.h"

using namespace ukey::p11;

// Each use defines an exported function whose parameters are unnamed and never read, so the
// caller's pointers make no difference. Guarded runs first, so an injected fault for the
// stringified name, or CKR_CRYPTOKI_NOT_INITIALIZED before C_Initialize, is returned ahead of
// CKR_FUNCTION_NOT_SUPPORTED.
#define UNSUPPORTED(name, params)                                                          \
  CK_RV name params {                                                                      \
    return Guarded(#name, []() -> CK_RV { return CKR_FUNCTION_NOT_SUPPORTED; });          \
  }

extern "C" {

// Each parameter list must match the type of the CK_FUNCTION_LIST field of the same name, because
// function_list.cpp assigns these functions to those fields.
UNSUPPORTED(C_GetOperationState, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
UNSUPPORTED(C_SetOperationState,
            (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE))
UNSUPPORTED(C_EncryptUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
UNSUPPORTED(C_EncryptFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
UNSUPPORTED(C_DecryptUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
UNSUPPORTED(C_DecryptFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
UNSUPPORTED(C_DigestInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR))
UNSUPPORTED(C_Digest, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
UNSUPPORTED(C_DigestUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG))
UNSUPPORTED(C_DigestKey, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE))
UNSUPPORTED(C_DigestFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
UNSUPPORTED(C_SignRecoverInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
UNSUPPORTED(C_SignRecover, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
UNSUPPORTED(C_VerifyRecoverInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
UNSUPPORTED(C_VerifyRecover, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
UNSUPPORTED(C_DigestEncryptUpdate,
            (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
UNSUPPORTED(C_DecryptDigestUpdate,
            (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
UNSUPPORTED(C_SignEncryptUpdate,
            (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
UNSUPPORTED(C_DecryptVerifyUpdate,
            (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
UNSUPPORTED(C_GenerateKey,
            (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR))
UNSUPPORTED(C_WrapKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE,
                        CK_BYTE_PTR, CK_ULONG_PTR))
UNSUPPORTED(C_UnwrapKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_BYTE_PTR,
                          CK_ULONG, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR))
UNSUPPORTED(C_DeriveKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR,
                          CK_ULONG, CK_OBJECT_HANDLE_PTR))

// Legacy functions of parallel sessions, which the interface keeps.
CK_RV C_GetFunctionStatus(CK_SESSION_HANDLE) {
  // These two answer CKR_FUNCTION_NOT_PARALLEL instead of CKR_FUNCTION_NOT_SUPPORTED. They still
  // pass through Guarded, so a fault or the uninitialised state is reported first.
  return Guarded("C_GetFunctionStatus", []() -> CK_RV { return CKR_FUNCTION_NOT_PARALLEL; });
}
CK_RV C_CancelFunction(CK_SESSION_HANDLE) {
  return Guarded("C_CancelFunction", []() -> CK_RV { return CKR_FUNCTION_NOT_PARALLEL; });
}

}  // extern "C"
