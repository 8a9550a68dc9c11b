// The GM/T 0016 functions the assistant binds in a vendor's SKF library.
#pragma once

#include "sim/ukey/include/skf.h"

// X(name) for every function, in the order they are resolved.
// clang-format off
#define ORVA_SKF_FUNCTIONS(X) \
  X(SKF_EnumDev) X(SKF_ConnectDev) X(SKF_DisConnectDev) X(SKF_GetDevInfo) \
  X(SKF_ClearSecureState) X(SKF_ChangePIN) X(SKF_VerifyPIN) X(SKF_UnblockPIN) \
  X(SKF_CreateApplication) X(SKF_EnumApplication) X(SKF_OpenApplication) X(SKF_DeleteApplication) \
  X(SKF_CloseApplication) X(SKF_CreateContainer) X(SKF_OpenContainer) X(SKF_CloseContainer) \
  X(SKF_EnumContainer) X(SKF_GenECCKeyPair) X(SKF_GenRandom) X(SKF_ImportECCKeyPair) \
  X(SKF_ECCSignData) X(SKF_ECCVerify) X(SKF_ExtECCEncrypt) X(SKF_ExportPublicKey) \
  X(SKF_EncryptInit) X(SKF_Encrypt) X(SKF_ImportCertificate) X(SKF_ExportCertificate) \
  X(SKF_SetSymmKey) X(SKF_CloseHandle) X(SKF_DevAuth) X(SKF_CreateFile) \
  X(SKF_DeleteFile) X(SKF_EnumFiles) X(SKF_GetFileInfo) X(SKF_ReadFile) \
  X(SKF_WriteFile)
// clang-format on

// A library or one of its functions could not be loaded. It is also what
// every function of an unloaded library answers: a key sequence run on a
// session whose library failed to load gets it back from its first call
// instead of jumping through a null pointer.
inline constexpr int kSkfLoadFailed = 0x10000001;
template <typename F>
struct SkfNotLoaded;
template <typename... Args>
struct SkfNotLoaded<ULONG (*)(Args...)> {
  static ULONG Call(Args...) { return static_cast<ULONG>(kSkfLoadFailed); }
};

struct SkfFunctions {
#define ORVA_SKF_MEMBER(name) PFN_##name name = &SkfNotLoaded<PFN_##name>::Call;
  ORVA_SKF_FUNCTIONS(ORVA_SKF_MEMBER)
#undef ORVA_SKF_MEMBER
};

inline constexpr int kSkfFunctionCount = 37;

// Binds every function from `library` (a platform::library handle) in order.
// Returns nullptr when all were found, else the name of the first missing
// one; `out` is then left unbound, every function answering kSkfLoadFailed.
const char* ResolveSkfFunctions(void* library, SkfFunctions& out);
