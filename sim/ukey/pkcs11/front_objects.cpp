// Entry points: objects and their attributes.
#include "sim/ukey/pkcs11/guarded.h"
#include "sim/ukey/pkcs11/internal.h"

using namespace ukey::p11;

extern "C" {

// A null phObject is refused first, and the template is read before the session is bound.
CK_RV C_CreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                     CK_OBJECT_HANDLE_PTR phObject) {
  return Guarded("C_CreateObject", [&]() -> CK_RV {
    if (!phObject) return CKR_ARGUMENTS_BAD;
    Template t;
    if (CK_RV rv = ReadTemplate(pTemplate, ulCount, t)) return rv;
    return CreateObject(hSession, t, *phObject);
  });
}

CK_RV C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject) {
  return Guarded("C_DestroyObject", [&]() -> CK_RV { return DestroyObject(hSession, hObject); });
}

CK_RV C_GetObjectSize(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ULONG_PTR pulSize) {
  return Guarded("C_GetObjectSize", [&]() -> CK_RV {
    if (!pulSize) return CKR_ARGUMENTS_BAD;
    return GetObjectSize(hSession, hObject, *pulSize);
  });
}

// The caller's raw array is passed on rather than a Template, because Cryptoki writes values and
// lengths back into it.
CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                          CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
  return Guarded("C_GetAttributeValue", [&]() -> CK_RV {
    if (ulCount && !pTemplate) return CKR_ARGUMENTS_BAD;
    return GetAttributeValue(hSession, hObject, pTemplate, ulCount);
  });
}

// The new values go through ReadTemplate, as for creating and searching, before the session is
// bound.
CK_RV C_SetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                          CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
  return Guarded("C_SetAttributeValue", [&]() -> CK_RV {
    Template t;
    if (CK_RV rv = ReadTemplate(pTemplate, ulCount, t)) return rv;
    return SetAttributeValue(hSession, hObject, t);
  });
}

// Starts a search. FindObjects then returns matches in batches until C_FindObjectsFinal ends the
// search.
CK_RV C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
  return Guarded("C_FindObjectsInit", [&]() -> CK_RV {
    Template t;
    if (CK_RV rv = ReadTemplate(pTemplate, ulCount, t)) return rv;
    return FindObjectsInit(hSession, t);
  });
}

CK_RV C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject,
                    CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount) {
  return Guarded("C_FindObjects", [&]() -> CK_RV {
    // phObject may be null only when ulMaxObjectCount is 0, and the number found is written
    // through pulObjectCount.
    if (!pulObjectCount || (ulMaxObjectCount && !phObject)) return CKR_ARGUMENTS_BAD;
    return FindObjects(hSession, phObject, ulMaxObjectCount, *pulObjectCount);
  });
}

CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE hSession) {
  return Guarded("C_FindObjectsFinal", [&]() -> CK_RV { return FindObjectsFinal(hSession); });
}

// Objects are made from templates only.
CK_RV C_CopyObject(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG,
                   CK_OBJECT_HANDLE_PTR) {
  // Every call, whatever its arguments, returns CKR_FUNCTION_NOT_SUPPORTED, still passing through
  // Guarded.
  return Guarded("C_CopyObject", []() -> CK_RV { return CKR_FUNCTION_NOT_SUPPORTED; });
}

}  // extern "C"
