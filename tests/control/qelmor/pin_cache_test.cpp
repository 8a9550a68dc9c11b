// The control's PIN cache on soft keys: the cache file and its scrambling
// (opened again with openssl enc), expiry on virtual time, the confirmed
// list, the drives it lives on, a garbled or unwritable cache, the
// failed-attempt file (its keyed hash recomputed with openssl), and the
// clean-up when a key is pulled.
#include "control/pin_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "control/failed_attempts.h"
#include "control/qelmor_ctrl.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "tests/control/cms/cms_world.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace {

using namespace std::chrono_literals;

std::string Shell(const std::string& command) {
  std::string out;
  EXPECT_EQ(cmsworld::Tool(command, &out), 0) << command;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

unsigned Mode(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class PinCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(softukey::CreateKey(2603, "PIN1"));
    ASSERT_TRUE(cmsworld::InstallAll());
    entry_ = softukey::DeviceNameOf("PIN1") + "(PIN1)";
    now_ = std::chrono::system_clock::now();
    platform::clock::SetNowForTest([this] { return now_; });
  }
  void TearDown() override { platform::clock::SetNowForTest({}); }
  std::string CacheFile() const {
    return platform::paths::Join(platform::paths::DriveRoot('c'), "devpwd.dat");
  }
  std::string Stored(const std::string& key) const {
    return platform::profile::ReadString(CacheFile(), "DeviceName", key);
  }
  std::string entry_;
  platform::clock::TimePoint now_;
};

TEST_F(PinCache, SelectionStoresThePinScrambledAndIsLogInRestoresIt) {
  qelmor::CQelmorCtrl page;
  ASSERT_TRUE(page.SelectUKey(entry_, cmsworld::kUserPin)) << page.State().lastError;
  std::string scrambled = Stored(entry_);
  ASSERT_FALSE(scrambled.empty());
  EXPECT_EQ(Mode(CacheFile()), 0600u);
  // The scrambling is AES-256-CBC under the fixed key, the vector text's
  // first 16 bytes as its vector: openssl opens it.
  std::string iv = Shell("printf 'mnopqrsmmnopqrsm' | xxd -p");
  std::string key = "3a915c07e248bd166fa423d9805ec17b14f8629d35aa0ec7592be671984db30c";
  EXPECT_EQ(Shell("printf '%s' '" + scrambled + "' | openssl enc -d -aes-256-cbc -a -A -K " + key +
                  " -iv " + iv),
            cmsworld::kUserPin);
  EXPECT_EQ(
      Shell("printf '%s' '" + platform::profile::ReadString(CacheFile(), "TimeOut", "timeout") +
            "' | openssl enc -d -aes-256-cbc -a -A -K " + key + " -iv " + iv),
      "1800");
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now_.time_since_epoch()).count();
  EXPECT_EQ(Stored(entry_ + "-time"), std::to_string(seconds));

  // Another page of the process finds the PIN and confirms the entry.
  qelmor::CQelmorCtrl other;
  ASSERT_TRUE(other.IsLogIn(entry_)) << other.State().lastError;
  EXPECT_EQ(other.State().pin, cmsworld::kUserPin);
  EXPECT_EQ(qelmor::Process().pin, cmsworld::kUserPin);
  EXPECT_EQ(qelmor::ConfirmedList(), std::vector<std::string>{entry_ + "=1"});
  other.IsLogIn(entry_);
  EXPECT_EQ(qelmor::ConfirmedList().size(), 1u);
  // A confirmed entry is selected again without its PIN being checked.
  EXPECT_TRUE(other.SelectUKey(entry_, "not the pin"));
}

TEST_F(PinCache, ASecondSelectionRenewsTheTimeAndStoresOnlyAPinTheKeyTook) {
  qelmor::CQelmorCtrl page;
  ASSERT_TRUE(page.SelectUKey(entry_, cmsworld::kUserPin));
  ASSERT_TRUE(page.IsLogIn(entry_));
  std::string first = Stored(entry_);
  auto seconds = [this] {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(now_.time_since_epoch()).count());
  };
  // Confirmed in this process: selected again without a check, the stored
  // PIN stays and its time is renewed.
  now_ += 100s;
  ASSERT_TRUE(page.SelectUKey(entry_, "not the pin"));
  EXPECT_EQ(Stored(entry_), first);
  EXPECT_EQ(Stored(entry_ + "-time"), seconds());

  // The key's PIN changed; a process that has not confirmed the entry
  // checks the new PIN on the key and stores it in place of the old one,
  // which the key no longer takes.
  ASSERT_EQ(softukey::Run("set-pin PIN1 --user 112233"), 0);
  qelmor::ConfirmedList().clear();
  now_ += 100s;
  ASSERT_TRUE(page.SelectUKey(entry_, "112233")) << page.State().lastError;
  EXPECT_EQ(qelmor::Unscramble(Stored(entry_)), std::optional<std::string>("112233"));
  EXPECT_EQ(Stored(entry_ + "-time"), seconds());
  qelmor::CQelmorCtrl other;
  ASSERT_TRUE(other.IsLogIn(entry_)) << other.State().lastError;
  EXPECT_EQ(qelmor::Process().pin, "112233");
}

TEST_F(PinCache, ExpiryWipesTheCacheButDevPwdStillReadsBeforeThat) {
  qelmor::CQelmorCtrl page;
  ASSERT_TRUE(page.SelectUKey(entry_, cmsworld::kUserPin));
  ASSERT_TRUE(page.IsLogIn(entry_));
  now_ += 1800s;
  EXPECT_TRUE(page.IsLogIn(entry_));  // not greater than the time-out yet
  now_ += 1s;
  // The expired PIN still reads through DevPWD, which tests no expiry.
  page.SetDevName(entry_);
  EXPECT_EQ(page.GetDevPWD(), cmsworld::kUserPin);
  EXPECT_FALSE(page.IsLogIn(entry_));
  EXPECT_EQ(page.State().lastError, "密码设置超时，请重新输入密码！");
  EXPECT_EQ(testenv::ReadFile(CacheFile()), "");
  EXPECT_TRUE(qelmor::ConfirmedList().empty());
  EXPECT_EQ(page.GetDevPWD(), "");
  EXPECT_FALSE(page.IsLogIn(entry_));
  EXPECT_EQ(page.State().lastError, "请输入密码!");
}

TEST_F(PinCache, ATimeOutOfTheFileCountsAndAMissingOneIsReported) {
  qelmor::CQelmorCtrl page;
  ASSERT_TRUE(page.SelectUKey(entry_, cmsworld::kUserPin));
  platform::profile::WriteString(CacheFile(), "TimeOut", "timeout", qelmor::Scramble("60"));
  now_ += 61s;
  EXPECT_FALSE(page.IsLogIn(entry_));
  ASSERT_TRUE(page.SelectUKey(entry_, cmsworld::kUserPin));
  platform::profile::DeleteKey(CacheFile(), "TimeOut", "timeout");
  EXPECT_FALSE(page.IsLogIn(entry_));
  EXPECT_EQ(page.State().lastError, "请输入TimeOut!");
  page.SetDevName(entry_);
  EXPECT_EQ(page.GetDevPWD(), "");
}

TEST_F(PinCache, CacheOnDriveDWhenCRefusesTheProbe) {
  std::string probe = platform::paths::Join(platform::paths::DriveRoot('c'), "temp123456.dat");
  testenv::WriteFile(probe, "");
  ::chmod(probe.c_str(), 0444);
  ASSERT_TRUE(platform::paths::MakeDirs(platform::paths::DriveRoot('d')));
  qelmor::CQelmorCtrl page;
  ASSERT_TRUE(page.SelectUKey(entry_, cmsworld::kUserPin));
  std::string onD = platform::paths::Join(platform::paths::DriveRoot('d'), "devpwd.dat");
  EXPECT_FALSE(platform::profile::ReadString(onD, "DeviceName", entry_).empty());
  EXPECT_FALSE(platform::paths::FileExists(CacheFile()));
  EXPECT_TRUE(page.IsLogIn(entry_));
  // Neither drive: the selection still succeeds, IsLogIn has nothing.
  std::string probeD = platform::paths::Join(platform::paths::DriveRoot('d'), "temp123456.dat");
  ::chmod(probeD.c_str(), 0444);
  qelmor::ConfirmedList().clear();
  EXPECT_TRUE(page.SelectUKey(entry_, cmsworld::kUserPin));
  EXPECT_FALSE(page.IsLogIn(entry_));
  EXPECT_EQ(qelmor::FindCacheFile(), "");
}

TEST_F(PinCache, AGarbledOrUnwritableCacheNeverFailsTheSelection) {
  testenv::WriteFile(CacheFile(), std::string("\xff\xfe[DeviceName\x00\x01 garbage\n=\n", 26));
  qelmor::CQelmorCtrl page;
  EXPECT_TRUE(page.SelectUKey(entry_, cmsworld::kUserPin));
  ::chmod(CacheFile().c_str(), 0444);
  EXPECT_TRUE(page.SelectUKey(entry_, cmsworld::kUserPin));
  // A stored value that is no scrambled text reads as no PIN.
  ::chmod(CacheFile().c_str(), 0600);
  testenv::WriteFile(CacheFile(), "[TimeOut]\ntimeout=" + qelmor::Scramble("1800") +
                                      "\n[DeviceName]\n" + entry_ + "=not*base64\n" + entry_ +
                                      "-time=0\n");
  EXPECT_FALSE(page.IsLogIn(entry_));
  EXPECT_EQ(page.State().lastError, "请输入密码!");
}

TEST_F(PinCache, AWrongPinIsRecordedWithoutThePin) {
  qelmor::CQelmorCtrl page;
  const std::string wrong = "774208";  // one digit off the real PIN
  EXPECT_FALSE(page.SelectUKey(entry_, wrong));
  EXPECT_EQ(page.State().lastError, "登录设备失败，口令是否正确,您还有9次尝试机会!!");
  std::string file = qelmor::FailedAttemptFile();
  EXPECT_EQ(file,
            testenv::TempDir() + "/" + platform::clock::FormatLocal(now_, "QelmorLog%Y%m%d.ini"));
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_EQ(Mode(qelmor::AttemptSecretFile()), 0600u);
  std::string text = testenv::ReadFile(file);
  EXPECT_EQ(text.find(wrong), std::string::npos);
  auto section = platform::profile::ReadSection(file, "TELU:" + entry_);
  ASSERT_EQ(section.size(), 4u);
  EXPECT_EQ(section[0].first, "PassWord");
  // HMAC-SHA256 under the install's secret, as openssl computes it.
  std::string secretHex = Shell("xxd -p -c 64 " + qelmor::AttemptSecretFile());
  std::string mac =
      Shell("printf '%s' '" + wrong +
            "' | openssl dgst -sha256 -mac HMAC -macopt hexkey:" + secretHex + " | sed 's/.*= //'");
  EXPECT_EQ(section[0].second, mac);
  EXPECT_EQ(section[1], (std::pair<std::string, std::string>{"PwdValide", "28800"}));
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now_.time_since_epoch()).count();
  EXPECT_EQ(section[2],
            (std::pair<std::string, std::string>{"FirstTime", std::to_string(seconds)}));
  int key = std::stoi(section[3].first);
  EXPECT_GE(key, 1);
  EXPECT_LE(key, 100000);
  std::string md5 = Shell("printf '%s' '" + mac + "' | openssl dgst -md5 | sed 's/.*= //'");
  EXPECT_EQ(section[3].second, page.State().lastError + md5);

  // Inside the window FirstTime stays; past it, it starts again.
  now_ += 28800s;
  EXPECT_FALSE(page.SelectUKey(entry_, wrong));
  EXPECT_EQ(platform::profile::ReadString(file, "TELU:" + entry_, "FirstTime"),
            std::to_string(seconds));
  now_ += 1s;
  EXPECT_FALSE(page.SelectUKey(entry_, wrong));
  EXPECT_EQ(platform::profile::ReadString(file, "TELU:" + entry_, "FirstTime"),
            std::to_string(seconds + 28801));
}

TEST_F(PinCache, APulledKeyLosesItsCachedPin) {
  ASSERT_TRUE(softukey::CreateKey(2603, "PIN2"));
  std::string second = softukey::DeviceNameOf("PIN2") + "(PIN2)";
  qelmor::CQelmorCtrl page;
  ASSERT_EQ(page.GetSKFUkeyList(), 0) << page.State().lastError;
  ASSERT_TRUE(page.SelectUKey(entry_, cmsworld::kUserPin));
  ASSERT_TRUE(page.SelectUKey(second, cmsworld::kUserPin));
  ASSERT_EQ(softukey::Run("pull PIN2"), 0);
  qelmor::CleanUpVanishedDevices();
  EXPECT_FALSE(Stored(entry_).empty());
  EXPECT_FALSE(Stored(entry_ + "-time").empty());
  EXPECT_EQ(Stored(second), "");
  EXPECT_EQ(Stored(second + "-time"), "");
}

}  // namespace
