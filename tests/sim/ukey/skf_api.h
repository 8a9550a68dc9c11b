// The soft UKey's SKF library as the suite sees it: installed into the
// system folder under a vendor's file name and loaded through
// platform::library, every function resolved by name.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "platform/library.h"
#include "platform/skf/name_list.h"
#include "platform/skf/skf_functions.h"
#include "tests/support/soft_ukey.h"

// Every function of the interface, bound the way the suite binds them.
struct SkfApi : platform::skf::Functions {
  platform::library::Handle handle = nullptr;
  std::vector<std::string> missing;

  // Loads "Name.dll" the way the suite does; false when it cannot be loaded.
  bool Load(const std::string& dllName);
  ~SkfApi();
};

// Test helpers around the `ukey` tool and the store.
namespace ukeytest {

// The `ukey` tool from the build; its exit code, its output in *out.
inline int Tool(const std::string& args, std::string* out = nullptr) {
  return softukey::Run(args, out);
}
// Makes a key of `type` (plugged in) and returns its serial.
inline std::string MakeKey(int type, const std::string& extra = "") {
  std::string serial = softukey::MakeKey(type, extra);
  EXPECT_FALSE(serial.empty()) << "ukey create failed";
  return serial;
}
// Installs the SKF libraries into the system folder (or `folder`).
inline void InstallLibs(const std::string& extra = "", const std::string& folder = "") {
  ASSERT_TRUE(softukey::InstallLibraries(extra, folder));
}
using softukey::DeviceNameOf;

// A key opened the way the suite opens it: first device, first application,
// first container.
struct OpenedKey {
  DEVHANDLE dev = nullptr;
  HAPPLICATION app = nullptr;
  HCONTAINER con = nullptr;
  std::string deviceName;
};
// Opens the device named `deviceName` (the first enumerated when empty).
ULONG OpenFirst(const SkfApi& api, OpenedKey& key, const std::string& deviceName = "");
void Close(const SkfApi& api, OpenedKey& key);

// A fresh key of type 2603 opened through SKFAPI20050.dll (first device,
// application and container); Login gives the default user PIN.
class OpenedKeyTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { Close(api_, key_); }
  ULONG Login();
  SkfApi api_;
  std::string serial_;
  OpenedKey key_;
};

// The result of `call`; a call still running after 20 seconds ends the test
// process at once instead of leaving it to ctest's timeout.
template <class Fn>
auto Bounded(const std::string& what, Fn&& call) {
  auto result = std::async(std::launch::async, std::forward<Fn>(call));
  if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not return";
    std::fprintf(stderr, "%s did not return within 20 seconds\n", what.c_str());
    std::fflush(nullptr);
    std::_Exit(1);
  }
  return result.get();
}

inline std::vector<std::string> SplitNames(const char* list, ULONG size) {
  return platform::skf::SplitNameList(list, size);
}

}  // namespace ukeytest
