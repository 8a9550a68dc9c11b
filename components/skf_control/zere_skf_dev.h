// CZereSkfDev: the SKF control. It lists the keys that every catalogued SKF
// library sees, makes SM2 requests in a container and writes certificates
// and enveloped encryption key pairs into it. Reached by dispatch id.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "components/skf_control/contract.h"
#include "platform/skf/skf_functions.h"
#include "platform/dispatch/dispatch.h"

namespace zere {

// The user PIN a key is issued with; the control logs in with it only while
// the key still has it, so it never spends a retry of a holder's own PIN.
inline constexpr const char* kDefaultUserPin = "774209";

// One vendor's SKF library, bound for the control's calls.
struct SkfLibrary {
  void* handle = nullptr;
  std::string fileName;
  platform::skf::Functions functions;
  ~SkfLibrary();
};

class CZereSkfDev : public platform::dispatch::Dispatch {
 public:
  int Invoke(int dispid, const std::vector<platform::dispatch::Variant>& args,
             platform::dispatch::Variant& result) override;

  int32_t KeyCount();
  std::string KeyText(int32_t index);
  std::string MediaText(int32_t index);
  // Base64 of the new signing key pair's 132-byte public key blob.
  std::string Request(const std::string& device, const std::string& container);
  bool WriteCertificate(const std::string& device, const std::string& container, int32_t kind,
                        const std::string& certificate);
  bool WriteKeyPair(const std::string& device, const std::string& container,
                    const std::string& envelopedKeyPair, const std::string& symmetricKey);
  uint32_t LastError() const { return lastError_; }

 private:
  struct Key {
    SkfLibrary* library;
    std::string deviceName;
    std::string serial;
    std::string media;
  };
  class Session;

  void Enumerate();
  const Key* Find(const std::string& device);
  uint32_t Open(const std::string& device, const std::string& container, bool create,
                Session& session);

  std::vector<std::unique_ptr<SkfLibrary>> libraries_;
  std::vector<Key> keys_;
  // Keys (by serial) that called their PIN the default but refused the
  // default PIN: not tried again, so the holder's retries are spent once.
  std::set<std::string> defaultPinRefused_;
  uint32_t lastError_ = 0;
};

}  // namespace zere
