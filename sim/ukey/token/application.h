// One application of a plugged-in key: its PINs and the login state they
// open, its containers and its files. Reads work on a snapshot of the record
// the caller took with Live (so a face checks its handle before its
// arguments, and reads once); changes take the key's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/ukey/token/access_rights.h"
#include "sim/ukey/token/device.h"
#include "sim/ukey/token/pin_rules.h"

namespace ukey::token {

struct PinStatus {
  uint32_t maxRetries = 0;
  uint32_t remaining = 0;
  bool isDefault = false;
};

struct FileInfo {
  std::string name;
  uint32_t size = 0;
  uint32_t readRights = 0;
  uint32_t writeRights = 0;
};

class Application {
 public:
  Application(Device device, std::string name);

  const Device& device() const { return device_; }
  const std::string& Name() const { return name_; }

  // The record and this application in it, while the key is plugged in.
  uint32_t Live(std::shared_ptr<const Key>& key, const store::Application*& app) const;
  // Changes this application under the key's lock.
  uint32_t Modify(
      const std::function<uint32_t(Key&, store::Application&, bool& saveAnyway)>& fn) const;

  // ---- PINs and the login state (application.cpp) ----
  SecureState Login() const;
  uint32_t Admit(Action action) const;
  // A right PIN logs its kind in; a wrong one logs it out.
  uint32_t VerifyPin(PinKind kind, const std::string& pin, uint32_t* retries) const;
  uint32_t ChangePin(PinKind kind, const std::string& oldPin, const std::string& newPin,
                     uint32_t* retries) const;
  // The administrator PIN sets a new user PIN and restores its retries.
  uint32_t UnblockPin(const std::string& adminPin, const std::string& newUserPin,
                      uint32_t* retries) const;
  // With the administrator logged in: a new user PIN, its retries restored.
  uint32_t InitUserPin(const std::string& newUserPin) const;
  static PinStatus StatusOf(const store::Application& app, PinKind kind);
  void Logout() const;

  // ---- containers (application_containers.cpp) ----
  static std::vector<std::string> ContainerNames(const store::Application& app);
  // SAR_FILE_NOT_EXIST when `app` has no container `name`.
  static uint32_t FindContainer(const store::Application& app, const std::string& name);
  uint32_t CreateContainer(const std::string& name) const;
  uint32_t DeleteContainer(const std::string& name) const;

  // ---- files (application_files.cpp) ----
  static std::vector<std::string> FileNames(const store::Application& app);
  static uint32_t GetFileInfo(const store::Application& app, const std::string& name,
                              FileInfo& out);
  uint32_t CreateFile(const std::string& name, uint32_t size, uint32_t readRights,
                      uint32_t writeRights) const;
  uint32_t DeleteFile(const std::string& name) const;
  // Up to `size` bytes from `offset`, if the read rights admit the caller.
  uint32_t ReadFile(const store::Application& app, const std::string& name, uint32_t offset,
                    uint32_t size, Bytes& out) const;
  uint32_t WriteFile(const std::string& name, uint32_t offset, const uint8_t* data,
                     uint32_t size) const;

 private:
  Device device_;
  std::string name_;
};

}  // namespace ukey::token
