// The library's one export: registers the certificate control with the host.
#include "components/cert_control/derazorud.h"

extern "C" __attribute__((visibility("default"))) void OrvaRegisterComponents(
    platform::dispatch::RegisterClassFn registerClass) {
  registerClass(certcontrol::kClassId,
                []() -> platform::dispatch::Dispatch* { return new derazorud::DErazOrud(); });
}
