// Injected failures: "make SKF_X fail with code C, once or always". They are
// kept in the store's "faults" file so that the `ukey` tool in one process
// can make the SKF library fail in another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ukey::store {

struct Fault {
  std::string function;  // e.g. "SKF_VerifyPIN"
  uint32_t code = 0;
  bool once = false;
};

class FaultList {
 public:
  explicit FaultList(std::string storeRoot);

  std::vector<Fault> All() const;
  // Replaces an earlier fault of the same function.
  bool Add(const Fault& fault);
  bool Clear(const std::string& function);  // empty: all
  // The code `function` must fail with now, 0 for none; a "once" fault is
  // used up. Cheap when no fault is set (one stat).
  uint32_t Take(const std::string& function) const;

 private:
  std::string path_;
  std::string lockPath_;
};

}  // namespace ukey::store
