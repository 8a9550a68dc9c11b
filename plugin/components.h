// The outside components the operations drive, made afresh by class id for
// each operation: the key component PKICOM, called by slot, and the seal
// component MakeSealV6. A component whose class is not registered is looked
// for once as its library in the install folder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/dispatch.h"

// One key component instance. Each call gives its result, or nothing when
// the call itself failed (a status other than 0); the failed slot and its
// status stay for the answer.
class KeyComponent {
 public:
  // Null when the component cannot be made.
  static std::unique_ptr<KeyComponent> Create();

  std::optional<std::string> Text(int slot, std::vector<platform::dispatch::Variant> args = {});
  std::optional<int32_t> Number(int slot, std::vector<platform::dispatch::Variant> args = {});
  // The component's last error text (slot 14); empty when even that fails.
  std::string LastError();

  int FailedSlot() const { return failedSlot_; }
  int FailedStatus() const { return failedStatus_; }

 private:
  explicit KeyComponent(std::unique_ptr<platform::dispatch::Dispatch> object)
      : object_(std::move(object)) {}
  bool Call(int slot, std::vector<platform::dispatch::Variant> args,
            platform::dispatch::Variant& result);

  std::unique_ptr<platform::dispatch::Dispatch> object_;
  int failedSlot_ = 0;
  int failedStatus_ = 0;
};

// The seals of the plugged key as the seal component reads them, in reading
// order. False when the component cannot be made.
struct SealReading {
  std::vector<std::string> names;
  std::vector<std::string> images;
};
bool ReadSeals(SealReading& reading);
