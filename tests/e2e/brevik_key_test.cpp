// Brevik as a process under a scripted run: a soft key plugged in shows in
// the panel, its PIN is checked, and pulling it empties the panel, all seen
// through the device monitor's real notification source (the key store).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/process.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace {

// Rereads the whole file every 20 ms until it contains text; returns false once timeoutMs passes
// without a match.
bool WaitForText(const std::string& file, const std::string& text, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (testenv::ReadFile(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class BrevikKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps the runtime files under the test root, and the headless UI lets the scripted steps
    // drive the windows.
    setenv("XDG_RUNTIME_DIR", (testenv::Root() + "/run").c_str(), 1);
    setenv("ORVA_UI", "headless", 1);
    // A name of this test's own: a removal ends no other test's service.
    setenv("ORVA_SOLVANE_EXE", "SolvaneOfBrevikKeyTest.exe", 1);
    out_ = testenv::Root() + "/brevik-out.txt";
    ASSERT_TRUE(softukey::InstallLibraries());
  }
  // Starts Brevik with `script`; its standard output goes to out_.
  void Start(const std::string& script) {
    std::string file = testenv::Root() + "/script.txt";
    testenv::WriteFile(file, script);
    setenv("ORVA_UI_SCRIPT", file.c_str(), 1);
    // The trailing & makes the shell background Brevik, and the appended wait $! then waits for
    // it, so rc_ receives Brevik's own exit status.
    std::string cmd = "\"" + testenv::BinDir() + "/Brevik\" -start >\"" + out_ + "\" 2>&1 &";
    // The thread leaves the test free to act, such as pulling the key, while the script runs.
    child_ = std::thread([cmd, this] { rc_ = std::system(("sh -c '" + cmd + " wait $!'").c_str()); });
  }
  int Wait() {
    child_.join();
    // Joins child_, so it must follow a Start; a Brevik killed by a signal gives -1.
    return WIFEXITED(rc_) ? WEXITSTATUS(rc_) : -1;
  }
  std::string out_;
  std::thread child_;
  int rc_ = -1;
};

TEST_F(BrevikKeyTest, AKeyPluggedAndPulled) {
  // The key is made before Start so that the panel's first wait-text can find its common name.
  ASSERT_TRUE(softukey::CreateKey(2603, "E2E001", "--cn 张三"));
  std::string shot = testenv::Root() + "/panel.png";
  Start("wait-window CMainDlg\n"
        "wait-text CMainDlg 1053 张三\n"
        "wait-balloon 证书状态正常\n"
        "screenshot " + shot + "\n"
        "click CMainDlg 1250\n"
        "type CPinCheckPage 1044 774209\n"
        "click CPinCheckPage 1083\n"
        "wait-text CPinCheckPage 1041 您输入的密码正确\n"
        "click CPinCheckPage 1081\n"
        "wait-text CMainDlg 1020 未检测到电子钥匙USBKey. 15000\n"
        "wait-balloon 设备移除\n"
        "exit\n");
  // The key is pulled only after the script has clicked 1081, so the removal lands while the
  // script waits up to 15000 ms for the empty panel.
  ASSERT_TRUE(WaitForText(out_, "click CPinCheckPage 1081: ok", 20000)) << testenv::ReadFile(out_);
  ASSERT_EQ(softukey::Run("pull E2E001"), 0);
  EXPECT_EQ(Wait(), 0) << testenv::ReadFile(out_);
  // The screenshot step writes a text dump of the window beside the picture, at shot plus .txt.
  std::string dump = testenv::ReadFile(shot + ".txt");
  EXPECT_NE(dump.find("text=张三"), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=SM2"), std::string::npos) << dump;
  // The exit step is the twelfth of the script's twelve lines.
  EXPECT_NE(testenv::ReadFile(out_).find("script 12: exit 0"), std::string::npos);
}

TEST_F(BrevikKeyTest, AnExpectationThatFailsEndsTheRunAndSaysWhatItSaw) {
  Start("wait-window CMainDlg\n"
        "wait-text CMainDlg 1053 nobody 300\n"
        "exit\n");
  // The 300 ms wait-text on step 2 cannot match, and a failed expectation ends the run with exit
  // code 3.
  EXPECT_EQ(Wait(), 3);
  std::string out = testenv::ReadFile(out_);
  EXPECT_NE(out.find("script 2: wait-text CMainDlg 1053 nobody 300: FAILED"), std::string::npos)
      << out;
  EXPECT_NE(out.find("window CMainDlg"), std::string::npos) << out;
}

TEST_F(BrevikKeyTest, AScriptThatCannotBeReadIsRefused) {
  Start("wait-window CMainDlg\nfly-to CMainDlg\n");
  // A step Brevik does not know makes it exit with code 2, naming the step and its line.
  EXPECT_EQ(Wait(), 2);
  EXPECT_NE(testenv::ReadFile(out_).find("line 2: unknown step \"fly-to\""), std::string::npos)
      << testenv::ReadFile(out_);
}

}  // namespace
