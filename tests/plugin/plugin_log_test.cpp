/*
 * Checks the plugin debug log: the file name for each day, the timestamp and level prefix, and
 * that lines are written only while a _Debug_ marker file exists, with a request scope deciding
 * once for all of its lines. Each test runs in its own working directory with the clock pinned to
 * one instant, so the expected file name and every prefix are fixed strings.
 */
#include "plugin/plugin_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/clock.h"
#include "platform/paths.h"
#include "tests/support/test_env.h"

namespace {

using platform::clock::TimePoint;

// 2026-01-01 23:30:00.123 UTC.
TimePoint LateEvening() {
  // The extra 123 ms appears as the .123 fraction in every expected prefix.
  return std::chrono::system_clock::from_time_t(1767310200) + std::chrono::milliseconds(123);
}

class PluginLogTest : public testing::Test {
 protected:
  void SetUp() override {
    // The caller's directory is saved so TearDown can return to it after the test has worked
    // inside work_, where SetMarker creates the marker.
    previous_ = std::filesystem::current_path();
    work_ = testenv::TempDir() + "/work";
    std::filesystem::create_directories(work_);
    std::filesystem::current_path(work_);
    // Pinning the clock makes CPluginLog stamp this instant and write to the same file that
    // PluginLogFile(LateEvening()) names.
    platform::clock::SetNowForTest([] { return LateEvening(); });
    // Every test uses the same pinned day and so the same file, so an earlier test's log is
    // removed first; removing a missing file just returns false.
    std::filesystem::remove(PluginLogFile(LateEvening()));
  }
  void TearDown() override {
    // An empty function restores the real clock.
    platform::clock::SetNowForTest({});
    std::filesystem::current_path(previous_);
  }
  // Only the presence of the empty _Debug_ file matters, not its contents.
  void SetMarker(bool on) {
    if (on)
      testenv::WriteFile(work_ + "/_Debug_", "");
    else
      std::filesystem::remove(work_ + "/_Debug_");
  }
  std::string LogText() { return testenv::ReadFile(PluginLogFile(LateEvening())); }

  std::filesystem::path previous_;
  std::string work_;
};

TEST_F(PluginLogTest, FileNamedAfterUtcDateOnDriveC) {
  // The file name follows the UTC date, while the line prefixes below use the shifted local time.
  EXPECT_EQ(PluginLogFile(LateEvening()), platform::paths::HostPath("C:\\Calmira20260101.log"));
}

// The prefix is eight hours ahead of UTC, which here moves it into the next day, and each tag is
// padded to seven characters; levels outside 0 to 3 give the bare message.
TEST_F(PluginLogTest, PrefixInChinaStandardTimeWithPaddedTags) {
  struct {
    int level;
    std::string expected;
  } cases[] = {
      {0, "[2026-01-02 07:30:00.123][Error]  m"},
      {1, "[2026-01-02 07:30:00.123][Warning]m"},
      {2, "[2026-01-02 07:30:00.123][Info]   m"},
      {3, "[2026-01-02 07:30:00.123][Debug]  m"},
      {4, "m"},
      {-1, "m"},
  };
  for (const auto& c : cases) EXPECT_EQ(PluginLogLine(c.level, "m", LateEvening()), c.expected);
}

TEST_F(PluginLogTest, WritesOnlyWhileMarkerExists) {
  // Without the marker nothing is written, and the file is not even created.
  CPluginLog(kPluginLogInfo, "before %d", 1);
  EXPECT_FALSE(std::filesystem::exists(PluginLogFile(LateEvening())));

  SetMarker(true);
  CPluginLog(kPluginLogInfo, "Http Server Start Success [%d]!", 51559);
  // The UTF-8 text is written converted to GBK, so on disk it matches the bytes of the next line,
  // which arrive already in GBK and pass through unchanged.
  CPluginLog(kPluginLogDebug, "%s", "签章");
  CPluginLog(kPluginLogDebug, "post data = %s", "Srcdata=\xC7\xA9\xD5\xC2");  // GBK as sent
  // An unknown level writes only the message, with no prefix.
  CPluginLog(9, "bare");
  SetMarker(false);
  CPluginLog(kPluginLogError, "after");

  // GBK on disk, like the suite's other logs.
  EXPECT_EQ(LogText(),
            "[2026-01-02 07:30:00.123][Info]   Http Server Start Success [51559]!\n"
            "[2026-01-02 07:30:00.123][Debug]  \xC7\xA9\xD5\xC2\n"
            "[2026-01-02 07:30:00.123][Debug]  post data = Srcdata=\xC7\xA9\xD5\xC2\n"
            "bare\n");
}

TEST_F(PluginLogTest, ARequestIsLoggedWholeOrNotAtAll) {
  {
    CPluginLogRequestScope request;
    CPluginLog(kPluginLogInfo, "first of a request without the marker");
    SetMarker(true);  // comes in the middle: this request stays unlogged
    CPluginLog(kPluginLogDebug, "second");
  }
  EXPECT_FALSE(std::filesystem::exists(PluginLogFile(LateEvening())));
  {
    CPluginLogRequestScope request;
    CPluginLog(kPluginLogInfo, "first");
    SetMarker(false);  // goes in the middle: the request is still logged whole
    {
      // A nested scope follows the outer scope's decision and does not test the marker again.
      CPluginLogRequestScope nested;
      CPluginLog(kPluginLogDebug, "nested");
    }
    CPluginLog(kPluginLogDebug, "last");
  }
  CPluginLog(kPluginLogError, "outside a request the marker is tested again");
  EXPECT_EQ(LogText(),
            "[2026-01-02 07:30:00.123][Info]   first\n"
            "[2026-01-02 07:30:00.123][Debug]  nested\n"
            "[2026-01-02 07:30:00.123][Debug]  last\n");
}

// The expected line is over 5000 bytes, so any fixed formatting buffer smaller than that would cut
// it.
TEST_F(PluginLogTest, LongMessagesAreWhole) {
  SetMarker(true);
  std::string body(5000, 'x');
  CPluginLog(kPluginLogDebug, "length = %d , post data = %s", 5000, body.c_str());
  std::string expected =
      "[2026-01-02 07:30:00.123][Debug]  length = 5000 , post data = " + body + "\n";
  // EXPECT_TRUE with == keeps a failure from printing two 5000-character strings.
  EXPECT_TRUE(LogText() == expected) << "the line was cut or changed";
}

}  // namespace
