// CMakeSealV6: the seal component. It reads the seals kept on the plugged
// key, lets its host select one and take its name, number and image, makes
// new seals from an image and their texts, and writes the store back to the
// key in one commit. Reached by dispatch id (contract.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/seal/contract.h"
#include "components/seal/seal_format.h"
#include "components/seal/seal_key.h"
#include "platform/dispatch/dispatch.h"

namespace sealstore {

// Result codes of the component's own, beside those of seal_key.h and the
// SKF codes it passes on.
inline constexpr uint32_t kNoStoreOpen = 0x20000004;
inline constexpr uint32_t kNoSuchSeal = 0x20000005;
inline constexpr uint32_t kImageNotPng = 0x20000006;
inline constexpr uint32_t kSealIncomplete = 0x20000007;
inline constexpr uint32_t kBadResultText = 0x20000008;
inline constexpr uint32_t kNotLoggedIn = 0x20000009;
inline constexpr uint32_t kBadArgument = 0x2000000A;

// What 68 answers: the component and the store format it writes.
inline constexpr const char* kComponentVersion = "MakeSealV6 6.0 ORVASEAL/1";

class CMakeSealV6 : public platform::dispatch::Dispatch {
 public:
  int Invoke(int dispid, const std::vector<platform::dispatch::Variant>& args,
             platform::dispatch::Variant& result) override;
  int GetProperty(int dispid, platform::dispatch::Variant& value) override;
  int PutProperty(int dispid, const platform::dispatch::Variant& value) override;

  uint32_t FindKey();
  uint32_t OpenStore(int32_t kind, const std::string& pin);
  int32_t NextSeal(int32_t handle) const;
  uint32_t SelectSeal(int32_t handle);
  uint32_t DeleteSeal(int32_t handle);
  uint32_t Login(const std::string& pin);
  uint32_t CommitStore(int32_t kind, const std::string& pin);
  uint32_t BeginSeal();
  uint32_t WriteSeal();
  uint32_t HandOver(const std::string& resultText, bool first);
  // 1: Base64 of the selected seal's PNG; 2: a PNG file in the temporary
  // folder holding it. Empty without a selected seal.
  std::string SealImage(int32_t form) const;

 private:
  void CloseStore();
  void LoadImage(const Bytes& png);

  SealKey key_;
  // The store opened by 57, with the deletions of 77, until 58 closes it.
  std::optional<Store> store_;
  int storeSlot_ = -1;
  bool storeChanged_ = false;
  int selected_ = -1;  // index into store_->seals
  // The seal being made (34 to 35) and the results handed over (59, 109).
  Seal draft_;
  bool drafting_ = false;
  bool draftImageValid_ = false;
  std::string lastResult_;
  std::vector<Seal> handed_;
  // The PIN of 78, kept until the commit; the code it was answered with.
  std::string pin_;
  std::optional<uint32_t> loginCode_;
  // The size of the image loaded last (by property 1 or by selecting a seal).
  double imageWidthMm_ = 0;
  double imageHeightMm_ = 0;
};

}  // namespace sealstore
