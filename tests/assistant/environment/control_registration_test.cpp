// The repair's registration of self-registering controls (the browser
// control's library in the install folder registers itself through its
// entry point) and of the browser control host's manifests.
#include "assistant/environment/control_registration.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/paths.h"
#include "platform/registry/registry.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

std::string Catalogue() {
  return testenv::SourceDir() + "/assistant/environment/install/register.xml";
}

TEST(ControlRegistration, TheBrowserControlRegistersItselfFromTheInstallFolder) {
  // Not in the install folder: nothing is loaded or registered.
  EXPECT_EQ(RegisterSelfRegisteringControls(Catalogue()), 0);
  EXPECT_NE(reg::OpenKey(reg::Root::kClassesRoot, "Qelmor.QelmorCtrl.1"), reg::kOk);

  fs::copy_file(testenv::LibDir() + "/libQelmor.so", testenv::InstallDir() + "/libQelmor.so");
  EXPECT_EQ(RegisterSelfRegisteringControls(Catalogue()), 1);
  // What only the library's own registration writes: its categories.
  std::string categories =
      "CLSID\\{2B92874C-DCA6-4641-AEA5-BAEDE459B41C}\\Implemented Categories\\"
      "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
  EXPECT_EQ(reg::OpenKey(reg::Root::kClassesRoot, categories), reg::kOk);
  reg::Value progId;
  ASSERT_EQ(reg::GetValue(reg::Root::kClassesRoot, "Qelmor.QelmorCtrl.1\\CLSID", "", progId),
            reg::kOk);
  EXPECT_EQ(progId.text(), "{2B92874C-DCA6-4641-AEA5-BAEDE459B41C}");
}

TEST(ControlRegistration, TheHostManifestIsWrittenBackForThisUser) {
  std::string home = testenv::Root() + "/home";
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_FALSE(RepairControlHostManifest());
  fs::copy_file(testenv::BinDir() + "/qelmor-host", testenv::InstallDir() + "/qelmor-host");
  ASSERT_TRUE(RepairControlHostManifest());
  std::string manifest = home + "/.config/chromium/NativeMessagingHosts/orva.qelmor.json";
  std::string firefox = home + "/.mozilla/native-messaging-hosts/orva.qelmor.json";
  // The host writes them one after the other, each synced before the next.
  for (int i = 0; i < 200 && !(fs::exists(manifest) && fs::exists(firefox)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string text = testenv::ReadFile(manifest);
  EXPECT_NE(text.find("\"path\" : \"" + testenv::InstallDir() + "/qelmor-host\""),
            std::string::npos)
      << text;
  EXPECT_TRUE(fs::exists(firefox));
}

}  // namespace
