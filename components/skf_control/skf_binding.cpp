/*
 * Loads one SKF library by file name and resolves the sixteen functions the control calls into
 * typed pointers on an SkfBinding. Unlike the seal component's binding, every function is
 * required: if any is missing, there is no binding at all. The library stays loaded until the
 * binding is destroyed.
 */
#include "components/skf_control/skf_binding.h"

#include <type_traits>

#include "platform/library.h"

namespace zere {

SkfBinding::~SkfBinding() {
  if (handle) platform::library::Free(handle);
}

std::unique_ptr<SkfBinding> BindSkfLibrary(const std::string& fileName) {
  auto b = std::make_unique<SkfBinding>();
  b->handle = platform::library::Load(fileName);
  if (!b->handle) return nullptr;
  b->fileName = fileName;
  bool complete = true;
  // The symbol is cast to the member's own pointer type, found through decltype, so every call
  // stays typed. A missing symbol only clears `complete`, and the rest are still looked up.
  auto bind = [&](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
        platform::library::Symbol(b->handle, name));
    if (!slot) complete = false;
  };
  bind(b->EnumDev, "SKF_EnumDev");
  bind(b->ConnectDev, "SKF_ConnectDev");
  bind(b->DisConnectDev, "SKF_DisConnectDev");
  bind(b->GetDevInfo, "SKF_GetDevInfo");
  bind(b->EnumApplication, "SKF_EnumApplication");
  bind(b->OpenApplication, "SKF_OpenApplication");
  bind(b->CloseApplication, "SKF_CloseApplication");
  bind(b->GetPINInfo, "SKF_GetPINInfo");
  bind(b->VerifyPIN, "SKF_VerifyPIN");
  bind(b->EnumContainer, "SKF_EnumContainer");
  bind(b->CreateContainer, "SKF_CreateContainer");
  bind(b->OpenContainer, "SKF_OpenContainer");
  bind(b->CloseContainer, "SKF_CloseContainer");
  bind(b->GenECCKeyPair, "SKF_GenECCKeyPair");
  bind(b->ImportCertificate, "SKF_ImportCertificate");
  bind(b->ImportECCKeyPair, "SKF_ImportECCKeyPair");
  // Returning nullptr destroys `b`, whose destructor frees the library that was loaded.
  if (!complete) return nullptr;
  return b;
}

}  // namespace zere
