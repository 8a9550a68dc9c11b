// The soft UKey's SKF library as the suite sees it: installed into the
// system folder under a vendor's file name and loaded through
// platform::library, every function resolved by name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/library.h"
#include "sim/ukey/include/skf.h"

#define SKF_TEST_FUNCTIONS(X)                                                                      \
  X(EnumDev)                                                                                       \
  X(ConnectDev)                                                                                    \
  X(DisConnectDev) X(GetDevState) X(GetDevInfo) X(SetLabel) X(ClearSecureState) X(ChangePIN) X(    \
      GetPINInfo) X(VerifyPIN) X(UnblockPIN) X(CreateApplication) X(EnumApplication)               \
      X(OpenApplication) X(DeleteApplication) X(CloseApplication) X(CreateContainer) X(            \
          DeleteContainer) X(OpenContainer) X(CloseContainer) X(EnumContainer) X(GetContainerType) \
          X(GenECCKeyPair) X(GenRSAKeyPair) X(GenRandom) X(ImportECCKeyPair) X(ECCSignData)        \
              X(ECCVerify) X(ExtECCEncrypt) X(ExtECCDecrypt) X(ECCDecrypt) X(ExportPublicKey)      \
                  X(RSASignData) X(RSAVerify) X(ImportSessionKey) X(SetSymmKey) X(EncryptInit)     \
                      X(Encrypt) X(EncryptUpdate) X(EncryptFinal) X(DecryptInit) X(Decrypt)        \
                          X(DecryptUpdate) X(DecryptFinal) X(DigestInit) X(Digest) X(DigestUpdate) \
                              X(DigestFinal) X(ImportCertificate) X(ExportCertificate)             \
                                  X(CloseHandle) X(DevAuth) X(ChangeDevAuthKey) X(CreateFile)      \
                                      X(DeleteFile) X(EnumFiles) X(GetFileInfo) X(ReadFile)        \
                                          X(WriteFile) X(MacInit) X(MacUpdate) X(MacFinal) X(Mac)  \
                                              X(GenerateAgreementDataWithECC)                      \
                                                  X(GenerateAgreementDataAndKeyWithECC)            \
                                                      X(GenerateKeyWithECC) X(Transmit)

struct SkfApi {
#define SKF_TEST_FIELD(name) PFN_SKF_##name name = nullptr;
  SKF_TEST_FUNCTIONS(SKF_TEST_FIELD)
#undef SKF_TEST_FIELD
  platform::library::Handle handle = nullptr;
  std::vector<std::string> missing;

  // Loads "Name.dll" the way the suite does; false when it cannot be loaded.
  bool Load(const std::string& dllName);
  ~SkfApi();
};

// Test helpers around the `ukey` tool and the store.
namespace ukeytest {

// Runs the `ukey` tool from the build with `args`; returns its exit code and
// its output in `out` when given.
int Tool(const std::string& args, std::string* out = nullptr);
// Makes a key of `type` (plugged in) and returns its serial.
std::string MakeKey(int type, const std::string& extra = "");
// Installs the SKF libraries into the system folder (or `folder`).
void InstallLibs(const std::string& extra = "", const std::string& folder = "");

// A key opened the way the suite opens it: first device, first application,
// first container.
struct OpenedKey {
  DEVHANDLE dev = nullptr;
  HAPPLICATION app = nullptr;
  HCONTAINER con = nullptr;
  std::string deviceName;
};
// Opens the device named `deviceName` (the first enumerated when empty).
ULONG OpenFirst(const SkfApi& api, OpenedKey& key, const std::string& deviceName = "");
void Close(const SkfApi& api, OpenedKey& key);

std::vector<std::string> SplitNames(const char* list, ULONG size);
std::string DeviceNameOf(const std::string& serial);

}  // namespace ukeytest
