// Brevik as a program: one copy per user, the embedding arguments, and the
// window drawn by Qt offscreen at its size with the status line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QColor>
#include <QImage>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "platform/process.h"
#include "tests/support/test_env.h"

namespace {

std::string Brevik() {
  return testenv::BinDir() + "/Brevik";
}

// Rereads the whole file every 20 ms until the text appears or the deadline passes; a missing file
// reads as empty, so polling simply goes on.
bool WaitForText(const std::string& file, const std::string& text, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int RunBrevik(const std::string& args) {
  // The path is quoted and the output discarded. The raw system() status is returned, so 0 means a
  // normal exit with code 0.
  return std::system(("\"" + Brevik() + "\" " + args + " >/dev/null 2>&1").c_str());
}

class BrevikProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own runtime folder under the test root, and the single-instance lock is
    // made there.
    setenv("XDG_RUNTIME_DIR", (testenv::Root() + "/run").c_str(), 1);
    // The snapshot variables are cleared so that values set by the Qt test do not reach the other
    // tests.
    unsetenv("ORVA_UI_SNAPSHOT");
    unsetenv("ORVA_UI_EXIT_WHEN_SHOWN");
  }
  void TearDown() override {
    // first_ stays -1 unless a test started a detached copy; that copy is ended so it does not
    // hold the lock for the next test.
    if (first_ > 0) platform::process::Terminate(first_);
  }
  int first_ = -1;
};

TEST_F(BrevikProcessTest, SecondStartRaisesTheFirstWindowAndExits) {
  std::string firstRecord = testenv::Root() + "/first.txt";
  std::string secondRecord = testenv::Root() + "/second.txt";
  setenv("ORVA_UI", "headless", 1);
  setenv("ORVA_UI_TRANSCRIPT", firstRecord.c_str(), 1);
  first_ = platform::process::StartDetached(Brevik(), {});
  ASSERT_GT(first_, 0);
  // The first copy must have shown its window, and so hold the lock, before the second copy
  // starts.
  ASSERT_TRUE(WaitForText(firstRecord, "shown CMainDlg", 10000));

  setenv("ORVA_UI_TRANSCRIPT", secondRecord.c_str(), 1);
  // The second copy exits 0, the first records bringing its window forward, and the second's
  // transcript never creates a window.
  EXPECT_EQ(RunBrevik("-start"), 0);
  EXPECT_TRUE(WaitForText(firstRecord, "foreground CMainDlg", 5000));
  EXPECT_EQ(testenv::ReadFile(secondRecord).find("create CMainDlg"), std::string::npos);
}

TEST_F(BrevikProcessTest, ALockThatCannotBeTakenIsSaidAndEndsWithoutAWindow) {
  // The session folder is a file: no lock can be made in it.
  std::string notAFolder = testenv::Root() + "/run-file";
  testenv::WriteFile(notAFolder, "");
  setenv("XDG_RUNTIME_DIR", notAFolder.c_str(), 1);
  std::string record = testenv::Root() + "/nolock.txt";
  std::string err = testenv::Root() + "/nolock-stderr.txt";
  setenv("ORVA_UI", "headless", 1);
  setenv("ORVA_UI_TRANSCRIPT", record.c_str(), 1);
  // The copy must exit with code 1, and its standard error must name the lock path under the file.
  int rc = std::system(("\"" + Brevik() + "\" 2>\"" + err + "\"").c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << rc;
  EXPECT_NE(testenv::ReadFile(err).find("single-instance lock " + notAFolder + "/"),
            std::string::npos)
      << testenv::ReadFile(err);
  EXPECT_EQ(testenv::ReadFile(record).find("create CMainDlg"), std::string::npos);
}

TEST_F(BrevikProcessTest, EmbeddingStartCreatesNoWindow) {
  std::string record = testenv::Root() + "/embedding.txt";
  setenv("ORVA_UI", "headless", 1);
  setenv("ORVA_UI_TRANSCRIPT", record.c_str(), 1);
  // "-Embedding" exits 0 without creating the main dialog.
  EXPECT_EQ(RunBrevik("-Embedding"), 0);
  EXPECT_EQ(testenv::ReadFile(record).find("create CMainDlg"), std::string::npos);
}

// Reads four bytes as a big-endian unsigned value. In a PNG, the width is at offset 16 and the
// height at offset 20, after the 8-byte signature and the IHDR length and type.
uint32_t BigEndian(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

TEST_F(BrevikProcessTest, QtOffscreenDrawsTheWindowAtItsSizeWithTheStatusLine) {
  std::string shot = testenv::Root() + "/main.png";
  unsetenv("ORVA_UI");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("ORVA_UI_SNAPSHOT", shot.c_str(), 1);
  setenv("ORVA_UI_SNAPSHOT_DELAY_MS", "300", 1);
  std::string record = testenv::Root() + "/qt.txt";
  setenv("ORVA_UI_TRANSCRIPT", record.c_str(), 1);
  // With the snapshot variables set, the program saves a picture and a text dump of the window and
  // exits with code 0.
  EXPECT_EQ(RunBrevik(""), 0);
  // It ended through its exit command, which takes the tray icon away first.
  std::string shown = testenv::ReadFile(record);
  size_t removed = shown.find("tray delete 309");
  EXPECT_NE(shown.find("tray add 309 tip=数字证书助手"), std::string::npos) << shown;
  EXPECT_NE(removed, std::string::npos) << shown;
  EXPECT_NE(shown.find("exit", removed), std::string::npos) << shown;
  std::string png = testenv::ReadFile(shot);
  ASSERT_GT(png.size(), 24u);
  // Bytes 1 to 3 of the PNG signature spell "PNG".
  ASSERT_EQ(png.substr(1, 3), "PNG");
  std::string dump = testenv::ReadFile(shot + ".txt");
  // The picture has the window's own size.
  std::string bounds =
      std::to_string(BigEndian(png, 16)) + "," + std::to_string(BigEndian(png, 20));
  // The dump lists the window's width and height, read from the PNG header, followed by "visible".
  EXPECT_NE(dump.find(bounds + " visible"), std::string::npos) << bounds << "\n" << dump;
  EXPECT_NE(dump.find("1073 image-button visible enabled image=734"), std::string::npos) << dump;
  std::smatch m;
  // The regex captures the version label's rectangle for the pixel scan below.
  ASSERT_TRUE(std::regex_search(
      dump, m,
      std::regex("1021 label visible enabled #666666 rect=(\\d+),(\\d+),(\\d+),(\\d+) "
                 "text=V2.2.6")))
      << dump;
  // The version is drawn: its field holds dark text pixels on the light status line.
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(shot)));
  // The loops clip the rectangle to the image so that a field reaching past the edge is never read
  // outside it.
  int x0 = std::stoi(m[1]), y0 = std::stoi(m[2]), w = std::stoi(m[3]), h = std::stoi(m[4]);
  int dark = 0;
  for (int y = y0; y < y0 + h && y < image.height(); ++y)
    for (int x = x0; x < x0 + w && x < image.width(); ++x)
      if (QColor(image.pixel(x, y)).lightness() < 160) ++dark;
  EXPECT_GT(dark, 20);
}

}  // namespace

TEST_F(BrevikProcessTest, WithoutADisplayItSaysWhatIsMissing) {
  unsetenv("ORVA_UI");
  unsetenv("QT_QPA_PLATFORM");
  // No platform and no display of either kind, so the program must exit with code 1 and say "no
  // display".
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::string err = testenv::Root() + "/stderr.txt";
  int rc = std::system(("\"" + Brevik() + "\" 2>\"" + err + "\"").c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << rc;
  EXPECT_NE(testenv::ReadFile(err).find("no display"), std::string::npos);
}

TEST_F(BrevikProcessTest, ADisplayThatNoServerAnswersIsSaidInOneLine) {
  unsetenv("ORVA_UI");
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("WAYLAND_DISPLAY");
  setenv("DISPLAY", ":97", 1);  // no X server has this number here
  std::string err = testenv::Root() + "/stderr-x.txt";
  // An unreachable X display must give exit code 1 and a one-line message naming DISPLAY.
  int rc = std::system(("\"" + Brevik() + "\" 2>\"" + err + "\"").c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << rc;
  EXPECT_NE(testenv::ReadFile(err).find("Brevik: no X server answers on DISPLAY=:97."),
            std::string::npos)
      << testenv::ReadFile(err);
}

// For "-embedding" the expected text is empty and find("") returns 0, so only the exit code is
// really checked.
TEST_F(BrevikProcessTest, HelpVersionAndUnknownOptions) {
  struct Case {
    const char* args;
    int code;
    const char* out;  // on standard output or error
  } cases[] = {
      {"--help", 0, "usage: Brevik"},
      {"--version", 0, "Brevik V2.2.6"},
      {"--bogus", 2, "Brevik: unknown option --bogus"},
      {"-embedding", 0, ""},
  };
  setenv("ORVA_UI", "headless", 1);
  for (const Case& c : cases) {
    std::string out = testenv::Root() + "/args.txt";
    // Both streams go to the same file, which each case overwrites.
    int rc = std::system(("\"" + Brevik() + "\" " + c.args + " >\"" + out + "\" 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == c.code) << c.args << " " << rc;
    EXPECT_NE(testenv::ReadFile(out).find(c.out), std::string::npos) << c.args;
  }
}
