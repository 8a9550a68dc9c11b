// The device access of the browser control on soft keys and SoftHSM2: the
// SKF library chosen from "GM_SKF.ini", the PKCS#11 login through
// "P11_SKF.ini" with its messages, and the device and certificate listing.
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <condition_variable>
#include <mutex>

#include "control/cms/control_log.h"
#include "control/cms/p11_login.h"
#include "control/cms/skf_device.h"
#include "control/cms/skf_login.h"
#include "control/devices/dev_event.h"
#include "control/devices/ukey_list.h"
#include "platform/paths.h"
#include "tests/control/cms/cms_world.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace {

// Both checks rewrite GM_SKF.ini, so only its list decides: with two names the later one is chosen
// and returned as a full path, with the blind one alone nothing is, and SkfLogin called after that
// list fails at loading.
TEST(ChooseSkfLibrary, TheFirstLibraryThatSeesADeviceServes) {
  ASSERT_TRUE(softukey::CreateKey(2603, "CHOOSE1"));
  ASSERT_TRUE(softukey::InstallLibraries());
  // SKF_HD_APP serves the 2604 keys only: it sees nothing of this key.
  cmsworld::WriteLibraryList("GM_SKF.ini", {"SKF_HD_APP.dll", "SKFAPI20050.dll"});
  EXPECT_EQ(cms::ChooseSkfLibrary(), "C:\\Windows\\System32\\SKFAPI20050.dll");
  cmsworld::WriteLibraryList("GM_SKF.ini", {"SKF_HD_APP.dll"});
  EXPECT_EQ(cms::ChooseSkfLibrary(), "");
  cms::SkfLoginResult result;
  std::string error;
  // The error is the fixed plug-in text with no retry count, because the failure comes at loading,
  // before any PIN is tried.
  EXPECT_EQ(cms::SkfLogin("", cmsworld::kUserPin, 2, false, "%d", result, error), -1);
  EXPECT_EQ(error, "加载设备失败!请确认是否插入USBKEY!");
}

// With the fourth argument true the login ends once the PIN is judged: a wrong PIN fills the
// format's %d with the retries left, and the right one returns 0 with the serial set.
TEST(SkfLogin, SelectionStopsAfterThePin) {
  ASSERT_TRUE(softukey::CreateKey(2603, "SELECT1"));
  ASSERT_TRUE(softukey::InstallLibraries());
  cms::SkfLoginResult result;
  std::string error;
  EXPECT_EQ(cms::SkfLogin("", "123123", 2, true,
                          "登录设备失败，口令是否正确,您还有%d次尝试机会!!", result, error),
            -1);
  // A fresh key reports 9 tries left after this one wrong PIN, put where the format holds %d.
  EXPECT_EQ(error, "登录设备失败，口令是否正确,您还有9次尝试机会!!");
  // pinRejected tells a refused PIN apart from a load failure; both return -1.
  EXPECT_TRUE(result.pinRejected);
  EXPECT_EQ(cms::SkfLogin("", cmsworld::kUserPin, 2, true, "%d", result, error), 0);
  EXPECT_TRUE(result.certificate.empty());  // no container walked
  EXPECT_EQ(result.serial, "SELECT1");
}

struct P11Case {
  const char* name;
  std::vector<std::string> libraries;  // empty and `noList`: no P11_SKF.ini
  bool noList;
  bool withToken;
  const char* pin;
  int rc;
  const char* message;
  bool errorFile;
};

void PrintTo(const P11Case& c, std::ostream* os) { *os << c.name; }

class P11LoginTable : public ::testing::TestWithParam<P11Case> {};

// Each row installs fresh libraries and its own list file; error.txt is removed at the end so the
// next row's check starts without it.
TEST_P(P11LoginTable, Login) {
  const P11Case& c = GetParam();
  if (c.withToken) {
    ASSERT_TRUE(softukey::CreateKey(2433, "P11KEY1"));
  }
  ASSERT_TRUE(softukey::InstallLibraries());
  std::string list = platform::paths::Join(platform::paths::SystemFolder(), "P11_SKF.ini");
  // NoList deletes the list outright, unlike CountZero, which writes an empty one: the first gives
  // the config-file message, the second -1 with an empty error.
  if (c.noList)
    std::remove(list.c_str());
  else
    cmsworld::WriteLibraryList("P11_SKF.ini", c.libraries);
  std::string error;
  EXPECT_EQ(cms::P11Login(c.pin, error), c.rc);
  if (c.rc != 0) {
    EXPECT_EQ(error, c.message);
  }
  EXPECT_EQ(platform::paths::FileExists("error.txt"), c.errorFile);
  std::remove("error.txt");
}

// Names are looked up in the system folder, as the full paths in the messages show; a missing
// first library is passed over when a later one loads, and the SKF library, which is no PKCS#11
// one, fails with its own message.
const P11Case kP11Cases[] = {
    {"NoList", {}, true, true, "774209", -1, "获取配置文件信息失败", false},
    {"CountZero", {}, false, true, "774209", -1, "", false},
    {"MissingLibraryThenAGoodOne", {"nowhere.dll", "ShuttleCsp11_3003.dll"}, false, true, "774209", 0, "",
     false},
    {"MissingLibraryOnly", {"nowhere.dll"}, false, true, "774209", -1,
     "加载p11库(C:\\Windows\\System32\\nowhere.dll)失败", false},
    {"NotAPkcs11Library", {"SKFAPI20050.dll"}, false, true, "774209", -1,
     "获取p11函数库(C:\\Windows\\System32\\SKFAPI20050.dll)失败", false},
    {"NoToken", {"ShuttleCsp11_3003.dll"}, false, false, "774209", -1, "未发现UKEY设备", true},
    {"EmptyPin", {"ShuttleCsp11_3003.dll"}, false, true, "", -1, "密码为空,请输入密码!", false},
    {"WrongPin", {"ShuttleCsp11_3003.dll"}, false, true, "111111", -1,
     "登录UKEY失败,密码错误,重复次数过多会锁死UKEY.", false},
    {"RightPin", {"ShuttleCsp11_3003.dll"}, false, true, "774209", 0, "", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, P11LoginTable, ::testing::ValuesIn(kP11Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// SetUpSoftHsm gives the token user PIN 123456; a wrong PIN yields the same text as the soft key's
// WrongPin row.
TEST(P11Login, SoftHsmTakesItsPin) {
  ASSERT_TRUE(cmsworld::SetUpSoftHsm());
  std::string error;
  EXPECT_EQ(cms::P11Login("123456", error), 0) << error;
  EXPECT_EQ(cms::P11Login("654321", error), -1);
  EXPECT_EQ(error, "登录UKEY失败,密码错误,重复次数过多会锁死UKEY.");
}

// What openssl prints of a certificate after `marker` on its line.
std::string OpensslField(const std::string& pem, const std::string& option, const std::string& marker) {
  std::string file = cmsworld::TempFile("listed.crt", pem);
  std::string out;
  cmsworld::Tool("openssl x509 -in " + file + " -noout " + option, &out);
  // Takes what follows the first match of marker: for "serial=01A2\n" and marker "serial=" that is
  // "01A2\n", which the next line cuts at the first comma, CR or LF to "01A2".
  std::string value = out.substr(out.find(marker) + marker.size());
  return value.substr(0, value.find_first_of(",\r\n"));
}
// The serial in upper-case hex and the common name.
std::string OpensslSerial(const std::string& pem) { return OpensslField(pem, "-serial", "serial="); }
// sname with sep_comma_plus prints short names joined by bare commas, which the cut at the comma
// relies on; utf8 keeps multi-byte names as text.
std::string OpensslCn(const std::string& pem) {
  return OpensslField(pem, "-subject -nameopt utf8,sname,sep_comma_plus", "CN=");
}

// Three keys, one RSA with an extra empty container, yet the listing holds two devices, each entry
// "name(serial)|serial|CN&" with the name untruncated.
TEST(ListUKeys, TwoDevicesAtMostEachNameWhole) {
  ASSERT_TRUE(softukey::CreateKey(2603, "A1"));
  ASSERT_TRUE(softukey::CreateKey(2603, "B22LONGER", "--alg rsa"));
  ASSERT_TRUE(softukey::CreateKey(2603, "C3"));
  ASSERT_EQ(softukey::Run("add-container EMPTY B22LONGER"), 0);
  ASSERT_TRUE(softukey::InstallLibraries());
  qelmor::UKeyListing listing;
  listing.certificates.push_back("stale=entry");
  std::string error;
  ASSERT_EQ(qelmor::ListUKeys(listing, error), 0) << error;
  ASSERT_EQ(listing.certificates.size(), 2u);  // the empty container is left out
  std::string first = listing.certificates[0].substr(listing.certificates[0].find('=') + 1);
  std::string second = listing.certificates[1].substr(listing.certificates[1].find('=') + 1);
  std::string expected = "HT3000-A1(A1)|" + OpensslSerial(first) + "|" + OpensslCn(first) + "&" +
                         "HT3000-B22LONGER(B22LONGER)|" + OpensslSerial(second) + "|" +
                         OpensslCn(second) + "&";
  // A fixed expectation also checks OpensslCn itself, since the expected list below is built
  // through that same helper.
  EXPECT_EQ(OpensslCn(second), "测试用户NGER");
  EXPECT_EQ(listing.allUKeyList, expected);
  EXPECT_EQ(listing.certificates[0].substr(0, 10), "HT3000-A1=");
  // DeviceEntries holds only the two devices returned, while LastDeviceNames still counts all
  // three keys seen, C3 included.
  EXPECT_EQ(qelmor::DeviceEntries(),
            (std::vector<std::string>{"HT3000-A1(A1)", "HT3000-B22LONGER(B22LONGER)"}));
  EXPECT_EQ(qelmor::LastDeviceNames().size(), 3u);
  // Each of the four listing steps leaves a dashed "NN success..." line in the control log.
  std::string log = testenv::ReadFile(cms::ControlLogPath());
  for (const char* marker : {"01", "02", "03", "04"})
    EXPECT_NE(log.find("---------------------------------------" + std::string(marker) + " success..."),
              std::string::npos);
}

// With no key plugged the listing returns -1 and leaves allUKeyList as it was; its message has no
// '!', unlike SkfLogin's load failure.
TEST(ListUKeys, NoDeviceKeepsTheLastList) {
  ASSERT_TRUE(softukey::InstallLibraries());
  qelmor::UKeyListing listing;
  listing.allUKeyList = "kept&";
  std::string error;
  EXPECT_EQ(qelmor::ListUKeys(listing, error), -1);
  EXPECT_EQ(error, "加载设备失败,请确认是否插入USBKEY");
  EXPECT_EQ(listing.allUKeyList, "kept&");
}

}  // namespace

namespace {

// State the hooks record and the test reads: posts and cleanUps change under lock, and changed
// wakes the waiting test after each post.
struct Recorded {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<int, std::string>> posts;
  int cleanUps = 0;
  std::vector<std::string> boxes;
};

TEST(SetDevEvent, PlugAndPullPostTheMessageAndCleanUp) {
  ASSERT_TRUE(softukey::CreateKey(2603, "EVENT1"));
  ASSERT_TRUE(softukey::InstallLibraries());
  // Static so the capture-free lambdas can reach them and so both outlive the test body.
  static Recorded recorded;
  // The three hooks in order: posting a message with a marker, cleaning up, and showing a message
  // box with text and caption.
  static qelmor::DeviceEventHooks hooks{
      [](int message, intptr_t marker) {
        std::lock_guard<std::mutex> hold(recorded.lock);
        // The marker arrives as an integer holding a pointer to text, copied here into a string.
        recorded.posts.emplace_back(message, reinterpret_cast<const char*>(marker));
        recorded.changed.notify_all();
      },
      [] {
        std::lock_guard<std::mutex> hold(recorded.lock);
        ++recorded.cleanUps;
      },
      [](const std::string& text, const std::string& caption) {
        recorded.boxes.push_back(text + "/" + caption);
      }};
  std::string error;
  ASSERT_EQ(qelmor::SetDevEvent(&hooks, error), 0) << error;
  // Waits up to 10 seconds for the number of posts; it returns false on timeout, so the ASSERT
  // fails instead of hanging.
  auto waitFor = [](size_t count) {
    std::unique_lock<std::mutex> hold(recorded.lock);
    return recorded.changed.wait_for(hold, std::chrono::seconds(10),
                                     [&] { return recorded.posts.size() >= count; });
  };
  // Pulling posts the second handler's marker and plugging the first, both with message 1331; one
  // clean-up runs over the two events and no box is shown.
  ASSERT_EQ(softukey::Run("pull EVENT1"), 0);
  ASSERT_TRUE(waitFor(1));
  ASSERT_EQ(softukey::Run("plug EVENT1"), 0);
  ASSERT_TRUE(waitFor(2));
  std::lock_guard<std::mutex> hold(recorded.lock);
  EXPECT_EQ(recorded.posts[0], std::make_pair(1331, std::string(qelmor::kSecondHandlerMarker)));
  EXPECT_EQ(recorded.posts[1], std::make_pair(1331, std::string(qelmor::kFirstHandlerMarker)));
  EXPECT_EQ(recorded.cleanUps, 1);
  EXPECT_TRUE(recorded.boxes.empty());
}

// Without GEA20050.so in the system folder SetDevEvent returns -1 and leaves error empty, unlike
// the no-device case below.
TEST(SetDevEvent, WithoutTheHelperLibraryNothingIsRegistered) {
  ASSERT_TRUE(softukey::CreateKey(2603, "EVENT2"));
  ASSERT_TRUE(softukey::InstallLibraries());
  std::remove(platform::paths::Join(platform::paths::SystemFolder(), "GEA20050.so").c_str());
  std::string error;
  EXPECT_EQ(qelmor::SetDevEvent(nullptr, error), -1);
  EXPECT_EQ(error, "");
}

// With no key, registration fails as a load failure, with the same text SkfLogin gives.
TEST(SetDevEvent, NoDeviceIsALoadFailure) {
  ASSERT_TRUE(softukey::InstallLibraries());
  std::string error;
  EXPECT_EQ(qelmor::SetDevEvent(nullptr, error), -1);
  EXPECT_EQ(error, "加载设备失败!请确认是否插入USBKEY!");
}

}  // namespace
