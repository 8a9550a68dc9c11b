/*
 * Implements a scriptable enrollment object reached through dispatch ids. Properties set the
 * provider and key settings, and Initialize or InitializeFromPrivateKey marks the object ready and
 * picks user or machine context. AddKeyUsage and AddEnhancedKeyUsage collect extensions,
 * CreateRequest makes a new key container and a Base64 PKCS#10, and InstallResponse hands the
 * response text on. Initialization must come first, since CreateRequest and InstallResponse
 * otherwise answer kUnexpected. A method's own failure code becomes the dispatch status with a
 * result of 0, while argument problems return dispatch codes.
 */
#include "components/enrollment/x509_enrollment.h"

#include "components/enrollment/error_codes.h"
#include "components/enrollment/key_container.h"
#include "components/enrollment/pkcs10_request.h"
#include "components/enrollment/response_install.h"
#include "platform/crypt/base64.h"

namespace enrollment {

namespace disp = platform::dispatch;
using disp::Variant;

// The value is converted to text, number and flag up front, and only the form the slot needs is
// checked. Values are stored without range checks; keySpec is checked later in CreateRequest.
int CX509Enrollment::PutProperty(int dispid, const Variant& value) {
  auto number = value.ToInt32();
  auto text = value.ToString();
  auto flag = value.ToBool();
  switch (dispid) {
    case kProviderName:
    case kSubject:
    case kDescription:
      if (!text) return disp::kTypeMismatch;
      (dispid == kProviderName ? provider_ : dispid == kSubject ? subject_ : description_) = *text;
      return disp::kOk;
    case kMachineContext:
      if (!flag) return disp::kTypeMismatch;
      machine_ = *flag;
      return disp::kOk;
    case kProviderType:
    case kKeySpec:
    case kExportPolicy:
    case kKeyUsage:
    case kKeyProtection:
    case kLength: {
      if (!number) return disp::kTypeMismatch;
      int32_t* field = dispid == kProviderType    ? &providerType_
                       : dispid == kKeySpec       ? &keySpec_
                       : dispid == kExportPolicy  ? &exportPolicy_
                       : dispid == kKeyUsage      ? &keyUsage_
                       : dispid == kKeyProtection ? &keyProtection_
                                                  : &length_;
      *field = *number;
      return disp::kOk;
    }
    default:
      return disp::kMemberNotFound;
  }
}

// Only the four text properties can be read; the number and flag properties answer
// kMemberNotFound.
int CX509Enrollment::GetProperty(int dispid, Variant& value) {
  switch (dispid) {
    case kContainerName:
      value = Variant(containerName_);
      return disp::kOk;
    case kProviderName:
      value = Variant(provider_);
      return disp::kOk;
    case kSubject:
      value = Variant(subject_);
      return disp::kOk;
    case kDescription:
      value = Variant(description_);
      return disp::kOk;
    default:
      return disp::kMemberNotFound;
  }
}

uint32_t CX509Enrollment::CreateRequest(std::string& base64) {
  if (!initialized_ || provider_.empty()) return kUnexpected;
  // Only 1 and 2 are accepted, so negative values are refused before the unsigned casts below.
  if (keySpec_ != 1 && keySpec_ != 2) return kInvalidArgument;
  NewKey key{provider_, static_cast<uint32_t>(providerType_), static_cast<uint32_t>(keySpec_),
             static_cast<uint32_t>(length_), machine_};
  // Each request gets a new container name.
  std::string name = NewContainerName();
  std::unique_ptr<platform::csp::Context> context;
  if (uint32_t rc = MakeKeyContainer(key, name, context)) return rc;
  RequestContent content;
  content.subject = subject_;
  content.keyUsage = usageExtension_;
  content.enhancedKeyUsages = enhancedKeyUsages_;
  content.hashAlg = platform::csp::kCalgSha256;
  std::vector<uint8_t> der;
  if (uint32_t rc = MakePkcs10(*context, key.keySpec, content, der)) {
    // The context is released before DropKeyContainer removes the container that was just made, so
    // a failed request leaves no new key behind.
    context.reset();
    DropKeyContainer(key, name);
    return rc;
  }
  // The name is recorded only on success and can then be read as kContainerName.
  containerName_ = name;
  base64 = platform::crypt::Base64Encode(der.data(), der.size());
  return 0;
}

int CX509Enrollment::Invoke(int dispid, const std::vector<Variant>& args, Variant& result) {
  auto number = [&](size_t i) { return args[i].ToInt32(); };
  auto text = [&](size_t i) { return args[i].ToString(); };
  auto code = [&](uint32_t rc) {
    result = Variant(int32_t{0});
    return static_cast<int>(rc);
  };
  switch (dispid) {
    case kInitializeFromPrivateKey:
    case kInitialize: {
      // Initialize takes only the context; InitializeFromPrivateKey also needs a second argument,
      // which must be text.
      size_t count = dispid == kInitialize ? 1 : 2;
      if (args.size() != count) return disp::kBadParamCount;
      auto context = number(0);
      if (!context) return disp::kTypeMismatch;
      // A context other than user or machine gives kInvalidArgument and leaves the object
      // uninitialized.
      if (*context != kContextUser && *context != kContextMachine) return code(kInvalidArgument);
      if (dispid == kInitializeFromPrivateKey && !text(1)) return disp::kTypeMismatch;
      machine_ = *context == kContextMachine;
      initialized_ = true;
      return code(0);
    }
    case kAddKeyUsage: {
      if (args.size() != 1) return disp::kBadParamCount;
      auto bits = number(0);
      if (!bits) return disp::kTypeMismatch;
      // A later call replaces the earlier bits rather than combining them: 0x80 followed by 0x10
      // leaves only 0x10.
      usageExtension_ = static_cast<uint32_t>(*bits);
      return code(0);
    }
    case kAddEnhancedKeyUsage: {
      if (args.size() != 1) return disp::kBadParamCount;
      auto oid = text(0);
      if (!oid) return disp::kTypeMismatch;
      // Identifiers accumulate across calls, duplicates included.
      enhancedKeyUsages_.push_back(*oid);
      return code(0);
    }
    case kCreateRequest: {
      if (args.size() != 1) return disp::kBadParamCount;
      auto encoding = number(0);
      if (!encoding) return disp::kTypeMismatch;
      // Only plain Base64 output is supported.
      if (*encoding != kEncodingBase64) return code(kInvalidArgument);
      std::string request;
      if (uint32_t rc = CreateRequest(request)) return code(rc);
      result = Variant(request);
      return disp::kOk;
    }
    case kInstallResponse: {
      if (args.size() != 4) return disp::kBadParamCount;
      // The argument order is restrictions, response, encoding, password, and all four must
      // convert.
      auto restrictions = number(0), encoding = number(2);
      auto response = text(1), password = text(3);
      if (!restrictions || !encoding || !response || !password) return disp::kTypeMismatch;
      if (!initialized_) return code(kUnexpected);
      if (*encoding != kEncodingAnyBase64 && *encoding != kEncodingBase64)
        return code(kInvalidArgument);
      // There is no store of trusted roots here: a response installs only
      // when the caller allows an untrusted root.
      if (!(*restrictions & kAllowUntrustedRoot)) return code(kUntrustedRoot);
      return code(InstallResponse(*response));
    }
    default:
      return disp::kMemberNotFound;
  }
}

}  // namespace enrollment
