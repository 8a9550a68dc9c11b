// The function list the caller binds through.
#include "sim/ukey/pkcs11/guarded.h"

namespace {

// The list starts zero-filled by l{}, so a field that is never assigned stays null. Every entry
// point is named once, by field, so the order of the assignments does not matter.
CK_FUNCTION_LIST MakeList() {
  CK_FUNCTION_LIST l{};
  // The table's version comes from the compiled header's macros. It is independent of the
  // cryptokiVersion that FillInfo writes into CK_INFO.
  l.version = {CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR};
  l.C_Initialize = C_Initialize;
  l.C_Finalize = C_Finalize;
  l.C_GetInfo = C_GetInfo;
  l.C_GetFunctionList = C_GetFunctionList;
  l.C_GetSlotList = C_GetSlotList;
  l.C_GetSlotInfo = C_GetSlotInfo;
  l.C_GetTokenInfo = C_GetTokenInfo;
  l.C_GetMechanismList = C_GetMechanismList;
  l.C_GetMechanismInfo = C_GetMechanismInfo;
  l.C_InitToken = C_InitToken;
  l.C_InitPIN = C_InitPIN;
  l.C_SetPIN = C_SetPIN;
  l.C_OpenSession = C_OpenSession;
  l.C_CloseSession = C_CloseSession;
  l.C_CloseAllSessions = C_CloseAllSessions;
  l.C_GetSessionInfo = C_GetSessionInfo;
  l.C_GetOperationState = C_GetOperationState;
  l.C_SetOperationState = C_SetOperationState;
  l.C_Login = C_Login;
  l.C_Logout = C_Logout;
  l.C_CreateObject = C_CreateObject;
  l.C_CopyObject = C_CopyObject;
  l.C_DestroyObject = C_DestroyObject;
  l.C_GetObjectSize = C_GetObjectSize;
  l.C_GetAttributeValue = C_GetAttributeValue;
  l.C_SetAttributeValue = C_SetAttributeValue;
  l.C_FindObjectsInit = C_FindObjectsInit;
  l.C_FindObjects = C_FindObjects;
  l.C_FindObjectsFinal = C_FindObjectsFinal;
  l.C_EncryptInit = C_EncryptInit;
  l.C_Encrypt = C_Encrypt;
  l.C_EncryptUpdate = C_EncryptUpdate;
  l.C_EncryptFinal = C_EncryptFinal;
  l.C_DecryptInit = C_DecryptInit;
  l.C_Decrypt = C_Decrypt;
  l.C_DecryptUpdate = C_DecryptUpdate;
  l.C_DecryptFinal = C_DecryptFinal;
  l.C_DigestInit = C_DigestInit;
  l.C_Digest = C_Digest;
  l.C_DigestUpdate = C_DigestUpdate;
  l.C_DigestKey = C_DigestKey;
  l.C_DigestFinal = C_DigestFinal;
  l.C_SignInit = C_SignInit;
  l.C_Sign = C_Sign;
  l.C_SignUpdate = C_SignUpdate;
  l.C_SignFinal = C_SignFinal;
  l.C_SignRecoverInit = C_SignRecoverInit;
  l.C_SignRecover = C_SignRecover;
  l.C_VerifyInit = C_VerifyInit;
  l.C_Verify = C_Verify;
  l.C_VerifyUpdate = C_VerifyUpdate;
  l.C_VerifyFinal = C_VerifyFinal;
  l.C_VerifyRecoverInit = C_VerifyRecoverInit;
  l.C_VerifyRecover = C_VerifyRecover;
  l.C_DigestEncryptUpdate = C_DigestEncryptUpdate;
  l.C_DecryptDigestUpdate = C_DecryptDigestUpdate;
  l.C_SignEncryptUpdate = C_SignEncryptUpdate;
  l.C_DecryptVerifyUpdate = C_DecryptVerifyUpdate;
  l.C_GenerateKey = C_GenerateKey;
  l.C_GenerateKeyPair = C_GenerateKeyPair;
  l.C_WrapKey = C_WrapKey;
  l.C_UnwrapKey = C_UnwrapKey;
  l.C_DeriveKey = C_DeriveKey;
  l.C_SeedRandom = C_SeedRandom;
  l.C_GenerateRandom = C_GenerateRandom;
  l.C_GetFunctionStatus = C_GetFunctionStatus;
  l.C_CancelFunction = C_CancelFunction;
  l.C_WaitForSlotEvent = C_WaitForSlotEvent;
  return l;
}

// Built once during static initialisation and kept for the life of the process, so the pointer
// C_GetFunctionList hands out stays valid. Every caller receives the same table.
CK_FUNCTION_LIST g_functions = MakeList();

}  // namespace

// This function is not wrapped in Guarded, so it answers before C_Initialize and without an
// injected fault. Callers need this table to reach C_Initialize at all.
extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
  // A null out-pointer is refused and nothing is written.
  if (!ppFunctionList) return CKR_ARGUMENTS_BAD;
  *ppFunctionList = &g_functions;
  return CKR_OK;
}
