// The plugged key as the seal component reaches it: through the vendors' SKF
// libraries, the first application of the first key that any of them sees,
// and the two slot files of the seal store in that application.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/seal/seal_format.h"
#include "platform/skf/skf_functions.h"

namespace sealstore {

// The component's own result codes, beside the SKF codes it passes on.
inline constexpr uint32_t kNoSkfLibrary = 0x10000001;
inline constexpr uint32_t kNoKey = 0x20000001;
inline constexpr uint32_t kStoreDamaged = 0x20000002;
inline constexpr uint32_t kStoreTooLarge = 0x20000003;

// One vendor's SKF library, bound for the component's calls.
struct SkfLibrary {
  void* handle = nullptr;
  std::string fileName;
  platform::skf::Functions functions;
  bool canWrite = false;  // a library may lack SKF_WriteFile and the like
  ~SkfLibrary();
};

class SealKey {
 public:
  // Looks for a plugged key, as the component does whenever it is asked to
  // start; 0, kNoSkfLibrary or kNoKey.
  uint32_t Find();
  bool Found() const { return library_ != nullptr; }
  const std::string& Serial() const { return serial_; }

  // 0 while the key found last still answers.
  uint32_t CheckPresent();
  // The store on the key: 0 with `store` (empty for a key that has none yet)
  // and the slot it came from (-1 for none), kStoreDamaged when slot files
  // exist but none reads whole, or the key's own code.
  uint32_t ReadStore(Store& store, int& slot);
  // Checks the user PIN; the key's code.
  uint32_t VerifyPin(const std::string& pin);
  // Logs in with `pin` and writes `store` into the slot other than
  // `activeSlot` with one write, growing that slot's file first if it is
  // too small. The slot in use is never touched.
  uint32_t WriteStore(const Store& store, int activeSlot, const std::string& pin);

 private:
  class Session;
  void BindLibraries();
  uint32_t Open(Session& session);
  uint32_t ReadSlot(Session& session, const char* file, Bytes& bytes, bool& exists);

  std::vector<std::unique_ptr<SkfLibrary>> libraries_;
  SkfLibrary* library_ = nullptr;
  std::string deviceName_;
  std::string serial_;
};

}  // namespace sealstore
