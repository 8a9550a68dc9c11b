// The library's one export: registers the two enrollment classes with the
// host.
#include "components/enrollment/legacy_enroll.h"
#include "components/enrollment/x509_enrollment.h"

extern "C" __attribute__((visibility("default"))) void OrvaRegisterComponents(
    platform::dispatch::RegisterClassFn registerClass) {
  registerClass(enrollment::kClassId, []() -> platform::dispatch::Dispatch* {
    return new enrollment::CX509Enrollment();
  });
  registerClass(legacyenroll::kClassId,
                []() -> platform::dispatch::Dispatch* { return new enrollment::CLegacyEnroll(); });
}
