/*
 * Serves the legacy enrollment object. Properties set the provider, hash, key spec, key generation
 * flags, whether to reuse a key set, and the container. CreatePkcs10 then either opens that
 * existing container or makes a new one with a fresh key pair, and returns a Base64 PKCS#10
 * request signed by it. AcceptPkcs7 hands the response to InstallResponse. containerName_ is
 * shared across calls: it is set when a key is made, so GetProperty and later calls see the
 * container actually used.
 */
#include "components/enrollment/legacy_enroll.h"

#include <optional>

#include "components/enrollment/error_codes.h"
#include "components/enrollment/key_container.h"
#include "components/enrollment/pkcs10_request.h"
#include "components/enrollment/response_install.h"
#include "platform/crypt/base64.h"

namespace enrollment {

namespace disp = platform::dispatch;
namespace csp = platform::csp;
using disp::Variant;

namespace {

// Accepts both spellings of the SHA names; any other name, including an unset one, makes
// CreatePkcs10 fail with a bad-algorithm code.
bool HashOf(const std::string& name, uint32_t& alg) {
  if (name == "MD5")
    alg = csp::kCalgMd5;
  else if (name == "SHA1" || name == "SHA-1")
    alg = csp::kCalgSha1;
  else if (name == "SHA256" || name == "SHA-256")
    alg = csp::kCalgSha256;
  else
    return false;
  return true;
}

}  // namespace

int CLegacyEnroll::PutProperty(int dispid, const Variant& value) {
  // Both conversions are tried up front, and each case checks only the one it needs.
  auto number = value.ToInt32();
  auto text = value.ToString();
  switch (dispid) {
    case legacyenroll::kProviderName:
    case legacyenroll::kHashAlgorithm:
    case legacyenroll::kContainerName:
      if (!text) return disp::kTypeMismatch;
      (dispid == legacyenroll::kProviderName    ? provider_
       : dispid == legacyenroll::kHashAlgorithm ? hash_
                                                : containerName_) = *text;
      return disp::kOk;
    case legacyenroll::kUseExistingKeySet: {
      auto flag = value.ToBool();
      if (!flag) return disp::kTypeMismatch;
      useExisting_ = *flag;
      return disp::kOk;
    }
    case legacyenroll::kProviderType:
    case legacyenroll::kKeySpec:
    case legacyenroll::kGenKeyFlags:
      if (!number) return disp::kTypeMismatch;
      (dispid == legacyenroll::kProviderType ? providerType_
       : dispid == legacyenroll::kKeySpec    ? keySpec_
                                             : genKeyFlags_) = *number;
      return disp::kOk;
    default:
      return disp::kMemberNotFound;
  }
}

int CLegacyEnroll::GetProperty(int dispid, Variant& value) {
  switch (dispid) {
    case legacyenroll::kContainerName:
      value = Variant(containerName_);
      return disp::kOk;
    case legacyenroll::kHashAlgorithm:
      value = Variant(hash_);
      return disp::kOk;
    case legacyenroll::kProviderName:
      value = Variant(provider_);
      return disp::kOk;
    default:
      return disp::kMemberNotFound;
  }
}

uint32_t CLegacyEnroll::CreatePkcs10(const std::string& name, const std::string& usage,
                                     std::string& base64) {
  RequestContent content;
  if (!HashOf(hash_, content.hashAlg)) return csp::kNteBadAlgid;
  // A provider name is required, and the key spec must be 1 or 2, checked before any container is
  // touched.
  if (provider_.empty() || (keySpec_ != 1 && keySpec_ != 2)) return kInvalidArgument;
  content.subject = name;
  if (!usage.empty()) content.enhancedKeyUsages.push_back(usage);
  uint32_t spec = static_cast<uint32_t>(keySpec_);
  std::unique_ptr<csp::Context> context;
  std::optional<NewKey> made;  // the key made for this request, dropped if it fails
  if (useExisting_) {
    if (uint32_t rc = csp::Context::Acquire(containerName_, provider_,
                                            static_cast<uint32_t>(providerType_), 0, context))
      return rc;
  } else {
    // Only the upper 16 bits are read here: 0x08000001 gives 0x0800, which is 2048 bits, while
    // 0x00000001 gives 0 and falls back to 1024.
    uint32_t bits = static_cast<uint32_t>(genKeyFlags_) >> 16;
    NewKey key{provider_, static_cast<uint32_t>(providerType_), spec, bits ? bits : 1024, false};
    std::string container = containerName_.empty() ? NewContainerName() : containerName_;
    if (uint32_t rc = MakeKeyContainer(key, container, context)) return rc;
    // Recorded before the request is built so that the cleanup below deletes the container that
    // was just made.
    containerName_ = container;
    made = key;
  }
  std::vector<uint8_t> der;
  if (uint32_t rc = MakePkcs10(*context, spec, content, der)) {
    // The context is released before its container is deleted. Only a container made by this call
    // is dropped; an existing key set is left in place.
    context.reset();
    if (made) DropKeyContainer(*made, containerName_);
    return rc;
  }
  base64 = platform::crypt::Base64Encode(der.data(), der.size());
  return 0;
}

int CLegacyEnroll::Invoke(int dispid, const std::vector<Variant>& args, Variant& result) {
  switch (dispid) {
    case legacyenroll::kCreatePkcs10: {
      if (args.size() != 2) return disp::kBadParamCount;
      auto name = args[0].ToString(), usage = args[1].ToString();
      if (!name || !usage) return disp::kTypeMismatch;
      std::string request;
      // A nonzero provider or validation code becomes the dispatch result itself, and no request
      // is returned.
      if (uint32_t rc = CreatePkcs10(*name, *usage, request)) return static_cast<int>(rc);
      result = Variant(request);
      return disp::kOk;
    }
    case legacyenroll::kAcceptPkcs7: {
      if (args.size() != 1) return disp::kBadParamCount;
      auto response = args[0].ToString();
      if (!response) return disp::kTypeMismatch;
      // The result is set to 0 in advance, and the install code becomes the call's return value.
      result = Variant(int32_t{0});
      return static_cast<int>(InstallResponse(*response));
    }
    default:
      return disp::kMemberNotFound;
  }
}

}  // namespace enrollment
