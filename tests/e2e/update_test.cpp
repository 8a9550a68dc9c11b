// An update end to end: the authority simulator publishes version 2.2.7,
// Brevik (as a process, its check timer made short) downloads the catalogue
// and its files into the install folder's temp folder, then Hestor lays them
// over the install folder and starts the assistant again. And Hestor killed
// at random moments of a copy leaves every file whole, old or new.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "tests/sim/authority/sim_process.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

std::string HoursAgo(int hours) {
  std::time_t t = std::time(nullptr) - hours * 3600;
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

bool Gone(int pid) {
  return kill(pid, 0) != 0;
}

void WaitGone(int pid, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs && !Gone(pid); waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

class UpdateEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = testenv::InstallDir();
    fs::create_directories(install_ + "/config");
    setenv("ORVA_UI", "headless", 1);
    setenv("XDG_RUNTIME_DIR", (testenv::Root() + "/run").c_str(), 1);
  }
  // Hestor in the install folder, beside a stand-in assistant that records
  // how it was started.
  void InstallHestor() {
    fs::copy_file(testenv::BinDir() + "/Hestor", install_ + "/Hestor",
                  fs::copy_options::overwrite_existing);
    testenv::WriteFile(install_ + "/Brevik",
                       "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started.txt\"\n");
    fs::permissions(install_ + "/Brevik", fs::perms::owner_all);
  }
  std::string Key(const char* key) {
    return platform::profile::ReadString(install_ + "/config/config.ini", "version", key, "<none>");
  }
  std::string install_;
};

TEST_F(UpdateEndToEnd, APublishedUpdateReachesTheInstallFolder) {
  simtest::AuthoritySim sim;
  ASSERT_TRUE(sim.Running());
  ASSERT_TRUE(sim.SetVerify(false));
  // The simulator publishes version 2.2.7: twenty files, one in a
  // subfolder, one whose name would climb out of the install folder.
  Json::Value update;
  update["version"] = "2.2.7";
  update["xmlAddr"] = "v227.xml";
  update["localPath"] = install_;
  for (int i = 0; i < 20; ++i) {
    std::string name = std::string(i < 10 ? "a" : "b") + std::to_string(i % 10) + ".bin";
    if (i == 9) name = "plugins\\a9.bin";
    if (i == 19) name = "..\\escaped.bin";
    Json::Value file;
    file["fileName"] = name;
    file["text"] = "content of " + name;
    update["files"].append(file);
  }
  Json::Value world;
  world["updates"].append(update);
  simtest::Reply loaded = sim.PostAdmin("scenario", world);
  ASSERT_EQ(loaded.status, 200) << loaded.body;
  testenv::WriteFile(platform::paths::HostPath("C:\\ORVA\\KestoClient\\config\\config.ini"),
                     "[server]\r\nserverIP=" + sim.BaseUrl() + "/cams\r\n");
  testenv::WriteFile(install_ + "/config/config.ini",
                     "[version]\r\nver=2.2.6\r\nlastTime=" + HoursAgo(49) + "\r\n");

  // The assistant downloads the update.
  std::string steps = testenv::Root() + "/steps.txt";
  testenv::WriteFile(steps, "wait-text CMainDlg 1021 下载成功,重启将完成更新. 30000\nexit\n");
  std::string out = testenv::Root() + "/brevik.txt";
  std::string line = "ORVA_UI_SCRIPT='" + steps +
                     "' ORVA_UPDATE_CHECK_PERIOD_MS=200 ORVA_NET_CONNECTED=1 "
                     "ORVA_SOLVANE_EXE=SolvaneOfUpdateTest.exe timeout 60 '" +
                     testenv::BinDir() + "/Brevik' >'" + out + "' 2>&1";
  int status = std::system(line.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testenv::ReadFile(out);
  EXPECT_EQ(Key("flag"), "1");
  EXPECT_EQ(Key("ver"), "2.2.7");
  EXPECT_EQ(testenv::ReadFile(install_ + "/temp/plugins/a9.bin"), "content of plugins\\a9.bin");
  int waiting = 0;
  for (const auto& e : fs::recursive_directory_iterator(install_ + "/temp"))
    waiting += e.is_regular_file();
  EXPECT_EQ(waiting, 19);

  // The updater lays them over the install folder and starts the assistant.
  InstallHestor();
  ASSERT_EQ(std::system(("ORVA_HESTOR_PAUSE_MS=0 timeout 60 '" + install_ + "/Hestor' -start >'" +
                         testenv::Root() + "/hestor.txt' 2>&1")
                            .c_str()),
            0);
  EXPECT_EQ(testenv::ReadFile(install_ + "/a0.bin"), "content of a0.bin");
  EXPECT_EQ(testenv::ReadFile(install_ + "/plugins/a9.bin"), "content of plugins\\a9.bin");
  EXPECT_EQ(testenv::ReadFile(install_ + "/b8.bin"), "content of b8.bin");
  for (const auto& e : fs::recursive_directory_iterator(testenv::Root()))
    EXPECT_EQ(e.path().filename().string().find("escaped"), std::string::npos) << e.path();
  EXPECT_FALSE(fs::exists(install_ + "/temp"));
  EXPECT_EQ(Key("flag"), "0");
  for (int i = 0; i < 200 && !fs::exists(install_ + "/started.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testenv::ReadFile(install_ + "/started.txt"), "-start\n");
}

TEST_F(UpdateEndToEnd, HestorKilledMidCopyLeavesEveryFileWhole) {
  InstallHestor();
  constexpr int kFiles = 200;
  auto name = [](int i) { return "f" + std::to_string(i) + ".bin"; };
  auto oldText = [](int i) { return "old " + std::to_string(i) + std::string(4000, 'o'); };
  auto newText = [](int i) { return "new " + std::to_string(i) + std::string(4000, 'n'); };
  std::mt19937 random(20261212);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  int kills = 0;
  for (int round = 0; round < 100 && std::chrono::steady_clock::now() < deadline; ++round) {
    fs::remove_all(install_ + "/temp");
    for (int i = 0; i < kFiles; ++i) {
      testenv::WriteFile(install_ + "/" + name(i), oldText(i));
      testenv::WriteFile(install_ + "/temp/" + name(i), newText(i));
    }
    testenv::WriteFile(install_ + "/config/config.ini", "[version]\r\nflag=1\r\n");
    setenv("ORVA_HESTOR_PAUSE_MS", "0", 1);
    int pid = platform::process::StartDetached(install_ + "/Hestor", {});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 150000));
    if (!Gone(pid)) {
      platform::process::Terminate(pid);
      ++kills;
    }
    WaitGone(pid, 5000);
    for (int i = 0; i < kFiles; ++i) {
      std::string now = testenv::ReadFile(install_ + "/" + name(i));
      ASSERT_TRUE(now == oldText(i) || now == newText(i)) << "round " << round << " " << name(i);
    }
  }
  EXPECT_GT(kills, 0);
  // A run to its end completes whatever the last cut-off one left: the
  // mark is still set when the cut came before the end of a pass.
  // (A cut between the mark and the removal of temp finds the pass done.)
  if (fs::exists(install_ + "/temp") && Key("flag") == "1") {
    ASSERT_EQ(std::system(("timeout 60 '" + install_ + "/Hestor' >/dev/null 2>&1").c_str()), 0);
  }
  EXPECT_EQ(Key("flag"), "0");
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(testenv::ReadFile(install_ + "/" + name(i)), newText(i));
  // What the cut-off runs left beside the files went with the whole pass.
  for (const auto& e : fs::directory_iterator(install_))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  unsetenv("ORVA_HESTOR_PAUSE_MS");
}

}  // namespace
