// DErazOrud: the certificate control. It writes certificates into CSP
// containers and installs RSA encryption key pairs that the authority's key
// management centre enveloped for a container's signature key, as the
// container's exchange pair. Reached by dispatch id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/cert_control/contract.h"
#include "platform/csp/csp.h"
#include "platform/dispatch/dispatch.h"

namespace derazorud {

// Codes of the control's own failures (the provider's codes pass through).
inline constexpr uint32_t kNoContainer = 0x80092004u;        // no container holds the key
inline constexpr uint32_t kBadEnvelope = 0x80093102u;        // does not decode
inline constexpr uint32_t kEnvelopeNotForKey = 0x80090005u;  // does not open, or opens to garbage
inline constexpr uint32_t kBadAlgorithm = 0x80090008u;       // a symmetric algorithm not served

class DErazOrud : public platform::dispatch::Dispatch {
 public:
  int Invoke(int dispid, const std::vector<platform::dispatch::Variant>& args,
             platform::dispatch::Variant& result) override;

  bool InstallEnvelope(const std::string& csp, const std::string& container,
                       const std::string& envelope, const std::string& pin);
  bool WriteCertificate(const std::string& csp, const std::string& certificate);
  bool InstallEnvelopeFields(const std::string& csp, const std::string& signCert,
                             const std::string& encCert, const std::string& container,
                             const std::string& algorithm, const std::string& wrappedKey,
                             const std::string& iv, const std::string& sealedPair,
                             const std::string& digestHex);

  uint32_t LastError() const { return lastError_; }
  const std::string& LastErrorText() const { return lastText_; }

 private:
  bool Fail(uint32_t code, const std::string& text);
  bool Succeed();

  uint32_t lastError_ = 0;
  std::string lastText_;
};

}  // namespace derazorud
