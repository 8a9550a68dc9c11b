/*
 * Builds a Base64 RSA request through an enrollment object chosen by platform version. On 6.0 or
 * later it uses the newer interface, which also records the key's container name in the window;
 * before that it uses the legacy one. Each object's property writes and calls run through Calls,
 * so the first failure stops the rest and decides the error shown.
 */
#include "assistant/keys/generate_rsa_request.h"

#include "assistant/core/diag_log.h"
#include "assistant/core/platform_version.h"
#include "assistant/keys/enrollment_objects.h"
#include "components/enrollment/contract.h"
#include "platform/dispatch/error_text.h"

namespace {

namespace disp = platform::dispatch;
using disp::Variant;

// A chain of calls on one object that stops at the first failure.
struct Calls {
  disp::Dispatch& object;
  // Holds the first nonzero result of Put or Invoke. Once set, later calls are skipped and Call
  // returns an empty Variant.
  int failure = 0;
  void Put(int id, const Variant& value) {
    if (!failure) failure = object.PutProperty(id, value);
  }
  Variant Call(int id, const std::vector<Variant>& args) {
    Variant result;
    if (!failure) failure = object.Invoke(id, args, result);
    return result;
  }
};

// Shows the platform's text for the code and returns empty text, which stands for no request.
std::string Fail(MainWindowKeys& window, int code) {
  window.ShowMessage(disp::ErrorMessage(code));
  return {};
}

std::string NewerRequest(MainWindowKeys& window, const std::string& cspName) {
  using namespace enrollment;
  // A failed request must not leave an earlier request's container for the
  // installation that follows.
  window.containerName.clear();
  auto object = CreateEnrollmentObject(kClassId);
  if (!object) return Fail(window, kClassNotRegistered);
  Calls c{*object};
  // The private key.
  c.Put(kProviderName, Variant(cspName));
  c.Put(kProviderType, Variant(int32_t{1}));  // RSA full, whatever the caller gave
  c.Put(kKeySpec, Variant(int32_t{2}));
  c.Put(kExportPolicy, Variant(int32_t{0}));
  c.Put(kKeyUsage, Variant(int32_t{0xffffff}));
  c.Put(kKeyProtection, Variant(int32_t{0}));
  c.Put(kMachineContext, Variant(false));
  c.Put(kLength, Variant(int32_t{1024}));
  // The request from it, its extensions and subject.
  c.Call(kInitializeFromPrivateKey, {Variant(int32_t{kContextUser}), Variant("")});
  c.Call(kAddKeyUsage, {Variant(int32_t{16})});
  c.Call(kAddEnhancedKeyUsage, {Variant(kClientAuthUsage)});
  c.Put(kSubject, Variant(kRsaRequestSubject));
  c.Put(kDescription, Variant("Description"));
  Variant request = c.Call(kCreateRequest, {Variant(int32_t{kEncodingBase64})});
  Variant container;
  // The container name is read only after the request was created, and it is stored in the window
  // only when everything succeeded.
  if (!c.failure) c.failure = object->GetProperty(kContainerName, container);
  if (c.failure) return Fail(window, c.failure);
  window.containerName = container.ToString().value_or("");
  return request.ToString().value_or("");
}

std::string LegacyRequest(MainWindowKeys& window, const std::string& cspName, int providerType) {
  using namespace legacyenroll;
  auto object = CreateEnrollmentObject(kClassId);
  // Unlike the newer path, a missing legacy object returns empty text without a message.
  if (!object) return {};
  Calls c{*object};
  c.Put(kProviderName, Variant(cspName));
  c.Put(kProviderType, Variant(int32_t{providerType}));
  c.Put(kHashAlgorithm, Variant("MD5"));
  c.Put(kKeySpec, Variant(int32_t{2}));
  c.Put(kGenKeyFlags, Variant(int32_t{1}));
  c.Put(kUseExistingKeySet, Variant(false));
  Variant request = c.Call(kCreatePkcs10, {Variant(kRsaRequestSubject), Variant(kClientAuthUsage)});
  if (c.failure) return Fail(window, c.failure);
  return request.ToString().value_or("");
}

}  // namespace

std::string GenerateRsaRequest(MainWindowKeys& window, const std::string& cspName,
                               int providerType) {
  LogValue(cspName);
  // providerType is used only by the legacy path; the newer path always sets type 1.
  if (PlatformVersion() >= 6.0) return NewerRequest(window, cspName);
  return LegacyRequest(window, cspName, providerType);
}
