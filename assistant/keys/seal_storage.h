// Seal storage on the key: counting, reading and writing the seals that the
// seal component keeps on the plugged key, and the process-wide seal lists
// the main window, its seal viewer and the flows share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/dispatch.h"

// MakeSeals' results besides 0.
inline constexpr int kMakeSealsNothingToWrite = -9191;
inline constexpr int kMakeSealsNotWritten = -9192;
inline constexpr int kMakeSealsNotCommitted = -9193;

// The PIN a key is issued with, with which the seals are written.
inline constexpr const char* kSealDefaultUserPin = "774209";

// Reading order of the key's seals; the name and image lists also carry the
// seals a service delivers for writing (pair i is one seal).
struct SealLists {
  std::vector<int32_t> handles;
  std::vector<std::string> names;
  std::vector<std::string> images;
  // Picture texts, used as they are when the key's seals are written again
  // (kind 1): ReadSeals leaves the images it read here.
  std::vector<std::string> pictures;
  // Result texts of the seals MakeSeals made last.
  std::vector<std::string> made;
};
SealLists& TheSealLists();

// The seal component, made by class id through platform/dispatch; when no
// registration names its library, "MakeSealV6.dll" is loaded from the
// install folder first. Null when it cannot be had.
std::unique_ptr<platform::dispatch::Dispatch> CreateSealComponent();

// 76, then 57 with (2, "", 0); true when the store opened.
bool OpenSealStore(platform::dispatch::Dispatch& seal);

// The number of seals on the key (a first handle of exactly 0 counts as
// one); empties the name, image and picture lists first.
int CountSeals(platform::dispatch::Dispatch& seal);

// Fills the handle, name and image lists (and the picture list) from the key.
void ReadSeals(platform::dispatch::Dispatch& seal);

// The walk of the seal viewer: handles and names only, the lists emptied
// first and the store opened.
void ReadSealNames(platform::dispatch::Dispatch& seal);

// What MakeSeals shows while it works, and where it leaves its error text.
class SealWriteHost {
 public:
  virtual ~SealWriteHost() = default;
  virtual void ShowProgress(const std::string& text) = 0;
  virtual void CloseProgress() = 0;
  virtual std::string& ErrorText() = 0;
};

// Writes the seals of the name and image lists into the key: kind 2 the
// delivered images (the key's seals deleted first), kind 1 the picture
// texts. 0, kMakeSealsNothingToWrite, kMakeSealsNotWritten or
// kMakeSealsNotCommitted.
int MakeSeals(platform::dispatch::Dispatch& seal, int kind, SealWriteHost& host);
