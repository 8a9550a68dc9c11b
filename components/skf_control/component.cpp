// The library's one export: registers the control's class with the host.
#include "components/skf_control/zere_skf_dev.h"

extern "C" __attribute__((visibility("default"))) void OrvaRegisterComponents(
    platform::dispatch::RegisterClassFn registerClass) {
  registerClass(skfcontrol::kClassId,
                []() -> platform::dispatch::Dispatch* { return new zere::CZereSkfDev(); });
}
