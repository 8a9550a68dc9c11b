// The legacy enrollment object: provider, hash algorithm, key spec and key
// generation flags as properties; a PKCS#10 request for a distinguished name
// and one usage identifier; the acceptance of a PKCS#7 response.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/enrollment/contract.h"
#include "platform/dispatch/dispatch.h"

namespace enrollment {

class CLegacyEnroll : public platform::dispatch::Dispatch {
 public:
  int Invoke(int dispid, const std::vector<platform::dispatch::Variant>& args,
             platform::dispatch::Variant& result) override;
  int GetProperty(int dispid, platform::dispatch::Variant& value) override;
  int PutProperty(int dispid, const platform::dispatch::Variant& value) override;

 private:
  uint32_t CreatePkcs10(const std::string& name, const std::string& usage, std::string& base64);

  std::string provider_;
  int32_t providerType_ = 1;
  std::string hash_ = "SHA1";
  int32_t keySpec_ = 2;
  int32_t genKeyFlags_ = 0;
  bool useExisting_ = false;
  std::string containerName_;
};

}  // namespace enrollment
