// The library's one export: registers the seal component's class with the host.
#include "components/seal/make_seal_v6.h"

extern "C" __attribute__((visibility("default"))) void OrvaRegisterComponents(
    platform::dispatch::RegisterClassFn registerClass) {
  registerClass(sealcomponent::kClassId,
                []() -> platform::dispatch::Dispatch* { return new sealstore::CMakeSealV6(); });
}
