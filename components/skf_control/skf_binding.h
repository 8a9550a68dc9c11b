// The SKF functions the control uses, bound from one vendor library.
#pragma once

#include <memory>
#include <string>

#include "sim/ukey/include/skf.h"

namespace zere {

struct SkfBinding {
  void* handle = nullptr;
  std::string fileName;
  PFN_SKF_EnumDev EnumDev = nullptr;
  PFN_SKF_ConnectDev ConnectDev = nullptr;
  PFN_SKF_DisConnectDev DisConnectDev = nullptr;
  PFN_SKF_GetDevInfo GetDevInfo = nullptr;
  PFN_SKF_EnumApplication EnumApplication = nullptr;
  PFN_SKF_OpenApplication OpenApplication = nullptr;
  PFN_SKF_CloseApplication CloseApplication = nullptr;
  PFN_SKF_GetPINInfo GetPINInfo = nullptr;
  PFN_SKF_VerifyPIN VerifyPIN = nullptr;
  PFN_SKF_EnumContainer EnumContainer = nullptr;
  PFN_SKF_CreateContainer CreateContainer = nullptr;
  PFN_SKF_OpenContainer OpenContainer = nullptr;
  PFN_SKF_CloseContainer CloseContainer = nullptr;
  PFN_SKF_GenECCKeyPair GenECCKeyPair = nullptr;
  PFN_SKF_ImportCertificate ImportCertificate = nullptr;
  PFN_SKF_ImportECCKeyPair ImportECCKeyPair = nullptr;

  ~SkfBinding();
};

// Null when the library cannot be loaded or lacks one of the functions.
std::unique_ptr<SkfBinding> BindSkfLibrary(const std::string& fileName);

}  // namespace zere
