// One table for every function of the GM/T 0016 interface, bound by name
// from a vendor's library. Every SKF caller of the suite (the key layer, the
// SKF control, the tests of the soft key) binds through it.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/skf/skf.h"

namespace platform::skf {

// A library or one of its functions could not be loaded. It is also what
// every function of an unbound table answers: a key sequence run on a
// session whose library failed to load gets it back from its first call
// instead of jumping through a null pointer.
inline constexpr int kLoadFailed = 0x10000001;

template <typename F>
struct NotLoaded;
template <typename... Args>
struct NotLoaded<ULONG (*)(Args...)> {
  static ULONG Call(Args...) { return static_cast<ULONG>(kLoadFailed); }
};

// X(name) for every function of the interface.
// clang-format off
#define ORVA_SKF_ALL_FUNCTIONS(X) \
  X(SKF_EnumDev)  X(SKF_ConnectDev)  X(SKF_DisConnectDev)  X(SKF_GetDevState) \
  X(SKF_GetDevInfo)  X(SKF_SetLabel)  X(SKF_ClearSecureState)  X(SKF_ChangePIN) \
  X(SKF_GetPINInfo)  X(SKF_VerifyPIN)  X(SKF_UnblockPIN)  X(SKF_CreateApplication) \
  X(SKF_EnumApplication)  X(SKF_OpenApplication)  X(SKF_DeleteApplication)  X(SKF_CloseApplication) \
  X(SKF_CreateContainer)  X(SKF_DeleteContainer)  X(SKF_OpenContainer)  X(SKF_CloseContainer) \
  X(SKF_EnumContainer)  X(SKF_GetContainerType)  X(SKF_GenECCKeyPair)  X(SKF_GenRSAKeyPair) \
  X(SKF_GenRandom)  X(SKF_ImportECCKeyPair)  X(SKF_ECCSignData)  X(SKF_ECCVerify) \
  X(SKF_ExtECCEncrypt)  X(SKF_ExtECCDecrypt)  X(SKF_ECCDecrypt)  X(SKF_ExportPublicKey) \
  X(SKF_RSASignData)  X(SKF_RSAVerify)  X(SKF_ImportSessionKey)  X(SKF_SetSymmKey) \
  X(SKF_EncryptInit)  X(SKF_Encrypt)  X(SKF_EncryptUpdate)  X(SKF_EncryptFinal) \
  X(SKF_DecryptInit)  X(SKF_Decrypt)  X(SKF_DecryptUpdate)  X(SKF_DecryptFinal) \
  X(SKF_DigestInit)  X(SKF_Digest)  X(SKF_DigestUpdate)  X(SKF_DigestFinal) \
  X(SKF_ImportCertificate)  X(SKF_ExportCertificate)  X(SKF_CloseHandle)  X(SKF_DevAuth) \
  X(SKF_ChangeDevAuthKey)  X(SKF_CreateFile)  X(SKF_DeleteFile)  X(SKF_EnumFiles) \
  X(SKF_GetFileInfo)  X(SKF_ReadFile)  X(SKF_WriteFile)  X(SKF_WaitForDevEvent) \
  X(SKF_CancelWaitForDevEvent)  X(SKF_LockDev)  X(SKF_UnlockDev)  X(SKF_Transmit) \
  X(SKF_GenExtRSAKey)  X(SKF_ImportRSAKeyPair)  X(SKF_RSAExportSessionKey)  X(SKF_ExtRSAPubKeyOperation) \
  X(SKF_ExtRSAPriKeyOperation)  X(SKF_ECCExportSessionKey)  X(SKF_ExtECCSign)  X(SKF_ExtECCVerify) \
  X(SKF_GenerateAgreementDataWithECC)  X(SKF_GenerateAgreementDataAndKeyWithECC)  X(SKF_GenerateKeyWithECC)  X(SKF_MacInit) \
  X(SKF_Mac)  X(SKF_MacUpdate)  X(SKF_MacFinal)
// clang-format on

struct Functions {
#define ORVA_SKF_MEMBER(name) PFN_##name name = &NotLoaded<PFN_##name>::Call;
  ORVA_SKF_ALL_FUNCTIONS(ORVA_SKF_MEMBER)
#undef ORVA_SKF_MEMBER
};

// Binds the functions named in `names` ("SKF_EnumDev", ...) from `library`
// (a platform::library handle), in that order. Returns nullptr when all were
// found, else the first name that is missing or not of the interface; `out`
// is then left wholly unbound, every function answering kLoadFailed.
const char* Resolve(void* library, Functions& out, std::initializer_list<const char*> names);
const char* Resolve(void* library, Functions& out, const std::vector<const char*>& names);

// Binds every function the library has and returns the names it lacks, for
// callers that look at a library rather than use one.
std::vector<std::string> ResolveAvailable(void* library, Functions& out);

// Every name of the interface, in the order of the table.
const std::vector<const char*>& AllNames();

}  // namespace platform::skf
