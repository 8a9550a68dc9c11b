// The library's one export: registers the key component's class with the host.
#include "components/pkicom/contract.h"
#include "components/pkicom/pki_com.h"

extern "C" __attribute__((visibility("default"))) void OrvaRegisterComponents(
    platform::dispatch::RegisterClassFn registerClass) {
  registerClass(pkicom::kClassId,
                []() -> platform::dispatch::Dispatch* { return new pkicom::CPkiCom(); });
}
