// gmEngine's way onto the SKF key: the library of "GM_SKF.ini" that sees a
// device, the device (the APPLICATION command's name, else the first), its
// first application with the PIN, and the SM2 containers in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/skf/skf_functions.h"

namespace keymodules {

class GmSession {
 public:
  ~GmSession();
  // Opens device and application and checks the PIN once per session.
  bool Open(const std::string& device, const std::string& pin);
  void Close();

  // The SM2 container whose signing or encryption certificate has the
  // simple display name `name`; its signing certificate's DER in `cert`.
  bool FindContainer(const std::string& name, std::string& container, std::vector<uint8_t>& cert);
  // SKF_ECCSignData with the container's signing key over a 32-byte digest.
  unsigned long Sign(const std::string& container, const uint8_t* digest, size_t size,
                     ECCSIGNATUREBLOB& signature);
  // SKF_ECCDecrypt with the container's encryption key.
  unsigned long Decrypt(const std::string& container, const ECCCIPHERBLOB* cipher, uint8_t* out,
                        unsigned long* outLength);

 private:
  HCONTAINER OpenContainer(const std::string& name);

  void* library_ = nullptr;
  platform::skf::Functions skf_;
  DEVHANDLE device_ = nullptr;
  HAPPLICATION application_ = nullptr;
};

}  // namespace keymodules
