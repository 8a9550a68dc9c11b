/*
 * Exercises the diagnostic log writer with the clock pinned to chosen instants. It covers the line
 * format and milliseconds, the message forms and GBK output, the file fixed by the first write's
 * day, length limits, whole lines under concurrent writers, refusal to write through a planted
 * link, and a missing folder. The log path is cached by the first write, so the fixture clears it
 * in SetUp and TearDown, and some tests clear it mid-test so the next write picks its file again.
 */
#include "assistant/core/diag_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "tests/support/test_env.h"

namespace {

using platform::clock::TimePoint;

// Local time `y-m-d h:m:s.ms` in the test's TZ.
TimePoint At(int y, int mo, int d, int h, int mi, int s, int ms) {
  // mktime reads this as local time in the TZ set by the fixture. tm_isdst -1 lets the C library
  // decide daylight saving, and the milliseconds are added after the whole seconds.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(mktime(&tm)) + std::chrono::milliseconds(ms);
}

class DiagLog : public testing::Test {
 protected:
  void SetUp() override {
    // Fixing TZ makes the expected timestamps and file names independent of the machine's zone.
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    ForgetDiagLogPathForTest();
  }
  void TearDown() override {
    // Restores the real clock so that later tests are not left at a fixed instant.
    platform::clock::SetNowForTest(nullptr);
    ForgetDiagLogPathForTest();
  }
  void StandAt(TimePoint t) {
    platform::clock::SetNowForTest([t] { return t; });
  }
  std::string Log(const char* day) {
    return testenv::ReadFile(testenv::TempDir() + "/AssistLog" + day + ".log");
  }
};

}  // namespace

TEST_F(DiagLog, LinesCarryTheLocalTimeAndUtcMillisecondsWithoutZeros) {
  struct Case {
    int ms;
    const char* field;
  } cases[] = {{7, "-7] "}, {0, "-0] "}, {42, "-42] "}, {999, "-999] "}};
  for (const auto& c : cases) {
    StandAt(At(2019, 3, 1, 10, 20, 30, c.ms));
    WriteLog("x");
  }
  EXPECT_EQ(Log("20190301"),
            "[2019-03-01 10:20:30-7] x\r\n[2019-03-01 10:20:30-0] x\r\n"
            "[2019-03-01 10:20:30-42] x\r\n[2019-03-01 10:20:30-999] x\r\n");
  EXPECT_EQ(DiagLogPath(), testenv::TempDir() + "/AssistLog20190301.log");
}

TEST_F(DiagLog, MessageFormsAndChineseAsGbk) {
  StandAt(At(2019, 3, 1, 8, 0, 0, 5));
  LogCall("SKF_EnumDev");
  LogValue("设备");
  LogReturned("r");
  LogSealStep("s");
  LogSuccess("ok", 0);
  LogError("SKF_ConnectDev", 167772160);
  const std::string p = "[2019-03-01 08:00:00-5] ";
  EXPECT_EQ(Log("20190301"),
            p + "[Info]: SKF_EnumDev , \xBD\xD3\xBF\xDA\xB5\xF7\xD3\xC3\r\n" +
            p + "[Info]: \xC9\xE8\xB1\xB8 , \xBC\xC7\xC2\xBC\xD6\xB5\r\n" +
            p + "[Info]: r , \xBD\xD3\xBF\xDA\xB7\xB5\xBB\xD8\xD6\xB5\r\n" +
            p + "[Info]: s , CSealDelayHelper\r\n" +
            p + "[Success]:ok , \xB7\xB5\xBB\xD8\xD6\xB5: 0...\r\n" +
            p + "[Error]: SKF_ConnectDev , \xB4\xED\xCE\xF3\xB7\xB5\xBB\xD8\xD6\xB5: 167772160...\r\n");
}

TEST_F(DiagLog, AProcessKeepsTheFileOfItsFirstDayPastMidnight) {
  StandAt(At(2019, 3, 1, 23, 59, 59, 900));
  WriteLog("before");
  StandAt(At(2019, 3, 2, 0, 0, 1, 1));
  // After midnight the write still goes to the first day's file, and the embedded newline is
  // written as CRLF with no timestamp on the second line.
  WriteLog("after\nsecond physical line");
  EXPECT_EQ(Log("20190301"),
            "[2019-03-01 23:59:59-900] before\r\n"
            "[2019-03-02 00:00:01-1] after\r\nsecond physical line\r\n");
  EXPECT_FALSE(platform::paths::FileExists(testenv::TempDir() + "/AssistLog20190302.log"));
}

TEST_F(DiagLog, LongMessagesAreCutWholeCharactersFirst) {
  StandAt(At(2019, 3, 1, 8, 0, 0, 1));
  // Two-byte GBK characters at the end push the message over the limit. The cut drops them whole,
  // so no half character is written and only the a's remain.
  WriteLog(std::string(59998, 'a') + "证书");
  std::string text = Log("20190301");
  const std::string prefix = "[2019-03-01 08:00:00-1] ";
  EXPECT_EQ(text, prefix + std::string(59998, 'a') + "\r\n");
  // Clearing the cached path and deleting the file gives the next write an empty file to measure.
  ForgetDiagLogPathForTest();
  std::remove(DiagLogPath().c_str());
  WriteLog(std::string(70000, 'b'));
  // A long single-byte message is cut to exactly kMaxLogMessageBytes; the 2 is the CRLF.
  EXPECT_EQ(Log("20190301").size(), prefix.size() + kMaxLogMessageBytes + 2);
}

TEST_F(DiagLog, LinesFromManyThreadsStayWhole) {
  const int threads = 8, perThread = 200;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([t] {
      for (int i = 0; i < perThread; ++i)
        WriteLog("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                 std::string(300, static_cast<char>('a' + t)));
    });
  for (auto& th : pool) th.join();
  std::istringstream in(testenv::ReadFile(DiagLogPath()));
  // A line passes only as one complete record: timestamp, thread digit, line number and 300 copies
  // of that thread's letter, so any interleaving of two writes fails. getline strips only the \n,
  // which is why the pattern ends in \r.
  std::regex whole(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d-\d{1,3}\] thread (\d) line \d+ ([a-h])\2{299}\r)");
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ASSERT_TRUE(std::regex_match(line, whole)) << line.substr(0, 80);
    ++count;
  }
  EXPECT_EQ(count, threads * perThread);
}

TEST_F(DiagLog, ALinkPlantedAtTheLogNameIsNotWrittenThrough) {
  // The temporary folder is shared between users: a link there must not get
  // the lines appended to the file it points at.
  StandAt(At(2019, 3, 1, 8, 0, 0, 1));
  std::string victim = testenv::Root() + "/victim.txt";
  testenv::WriteFile(victim, "keep\n");
  // The link sits at the exact name the next write will use.
  ASSERT_EQ(symlink(victim.c_str(), DiagLogPath().c_str()), 0);
  WriteLog("line");
  EXPECT_EQ(testenv::ReadFile(victim), "keep\n");
  std::remove(DiagLogPath().c_str());
  // With the link gone, the write creates a new file of its own.
  WriteLog("line");
  struct stat st {};
  ASSERT_EQ(stat(DiagLogPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the log is the user's own
}

TEST_F(DiagLog, AnUnwritableFolderLosesTheLineQuietly) {
  // TMPDIR now names a folder that does not exist; the write must fail without creating any
  // folders, and the variable is restored afterwards.
  setenv("TMPDIR", (testenv::Root() + "/no/such/folder").c_str(), 1);
  WriteLog("lost");  // must neither crash nor create anything
  EXPECT_FALSE(platform::paths::DirectoryExists(testenv::Root() + "/no"));
  setenv("TMPDIR", testenv::TempDir().c_str(), 1);
}
