/*
 * Installs an RSA certificate response with the enrollment object suited to the platform. On 6.0
 * and later, the newer object is initialised in user context and then installs the response,
 * allowing an untrusted root and accepting any Base64 encoding. Earlier platforms use the legacy
 * object's PKCS#7 acceptance. Failures put the platform's error words in the window.
 */
#include "assistant/keys/install_rsa_response.h"

#include "assistant/core/platform_version.h"
#include "assistant/keys/enrollment_objects.h"
#include "components/enrollment/contract.h"
#include "platform/dispatch/error_text.h"

namespace {

namespace disp = platform::dispatch;
using disp::Variant;

int Fail(MainWindowKeys& window, int error, int result) {
  window.errorText = disp::ErrorMessage(error);
  return result;
}

}  // namespace

int InstallRsaResponse(MainWindowKeys& window, const std::string& response) {
  Variant result;
  if (PlatformVersion() >= 6.0) {
    using namespace enrollment;
    auto object = CreateEnrollmentObject(kClassId);
    if (!object) return Fail(window, kClassNotRegistered, kRsaResponseInitFailed);
    // A nonzero Invoke result is the error code that is turned into words.
    if (int rc = object->Invoke(kInitialize, {Variant(int32_t{kContextUser})}, result))
      return Fail(window, rc, kRsaResponseInitFailed);
    if (int rc = object->Invoke(kInstallResponse,
                                {Variant(int32_t{kAllowUntrustedRoot}), Variant(response),
                                 Variant(int32_t{kEncodingAnyBase64}), Variant("")},
                                result))
      return Fail(window, rc, kRsaResponseRefused);
    return 0;
  }
  auto object = CreateEnrollmentObject(legacyenroll::kClassId);
  // A legacy object that cannot be created reports "class not registered" under the legacy code.
  if (!object) return Fail(window, kClassNotRegistered, kRsaResponseLegacyRefused);
  if (int rc = object->Invoke(legacyenroll::kAcceptPkcs7, {Variant(response)}, result))
    return Fail(window, rc, kRsaResponseLegacyRefused);
  return 0;
}
