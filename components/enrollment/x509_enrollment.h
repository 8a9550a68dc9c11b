// The newer enrollment object: private key settings, a PKCS#10 request
// (signature key, the key usage and enhanced key usage extensions, SHA-256)
// made in the named provider, and the installation of the response.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/enrollment/contract.h"
#include "platform/dispatch/dispatch.h"

namespace enrollment {

class CX509Enrollment : public platform::dispatch::Dispatch {
 public:
  int Invoke(int dispid, const std::vector<platform::dispatch::Variant>& args,
             platform::dispatch::Variant& result) override;
  int GetProperty(int dispid, platform::dispatch::Variant& value) override;
  int PutProperty(int dispid, const platform::dispatch::Variant& value) override;

 private:
  uint32_t CreateRequest(std::string& base64);

  std::string provider_;
  int32_t providerType_ = 1;
  int32_t keySpec_ = 2;
  int32_t exportPolicy_ = 0;
  int32_t keyUsage_ = 0xffffff;
  int32_t keyProtection_ = 0;
  bool machine_ = false;
  int32_t length_ = 1024;
  std::string subject_;
  std::string description_;
  std::string containerName_;
  bool initialized_ = false;
  std::optional<uint32_t> usageExtension_;
  std::vector<std::string> enhancedKeyUsages_;
};

}  // namespace enrollment
