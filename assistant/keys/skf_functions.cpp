/*
 * Binds the key layer's SKF entry points from a loaded library by handing platform::skf::Resolve
 * one fixed list of export names. The result is null on success, or the first name that could not
 * be found.
 */
#include "assistant/keys/skf_functions.h"

// The list holds the 37 names the header counts; the binding follows this order, so a new name
// changes what each position gets.
const char* ResolveSkfFunctions(void* library, SkfFunctions& out) {
  // clang-format off
  return platform::skf::Resolve(library, out, {
      "SKF_EnumDev", "SKF_ConnectDev", "SKF_DisConnectDev", "SKF_GetDevInfo",
      "SKF_ClearSecureState", "SKF_ChangePIN", "SKF_VerifyPIN", "SKF_UnblockPIN",
      "SKF_CreateApplication", "SKF_EnumApplication", "SKF_OpenApplication", "SKF_DeleteApplication",
      "SKF_CloseApplication", "SKF_CreateContainer", "SKF_OpenContainer", "SKF_CloseContainer",
      "SKF_EnumContainer", "SKF_GenECCKeyPair", "SKF_GenRandom", "SKF_ImportECCKeyPair",
      "SKF_ECCSignData", "SKF_ECCVerify", "SKF_ExtECCEncrypt", "SKF_ExportPublicKey",
      "SKF_EncryptInit", "SKF_Encrypt", "SKF_ImportCertificate", "SKF_ExportCertificate",
      "SKF_SetSymmKey", "SKF_CloseHandle", "SKF_DevAuth", "SKF_CreateFile",
      "SKF_DeleteFile", "SKF_EnumFiles", "SKF_GetFileInfo", "SKF_ReadFile",
      "SKF_WriteFile"});
  // clang-format on
}
