// Hestor as a program: it applies a waiting update and starts the assistant
// with "-start"; its animated picture is a GIF that a decoder we did not
// write plays frame by frame; its command line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QImageReader>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Runs the installed Hestor through the shell with stdout and stderr both in `out`. Returns its
// exit status, or -1 when it did not exit normally. The program path is quoted but `args` is not,
// so the shell splits it.
int RunHestor(const std::string& args, const std::string& out) {
  int rc = std::system(("\"" + testenv::InstallDir() + "/Hestor\" " + args + " >\"" + out +
                        "\" 2>&1")
                           .c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class HestorProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string install = testenv::InstallDir();
    // Each test gets fresh copies of the built program and its picture in the install folder.
    fs::copy_file(testenv::BinDir() + "/Hestor", install + "/Hestor",
                  fs::copy_options::overwrite_existing);
    fs::create_directories(install + "/config");
    fs::copy_file(testenv::BinDir() + "/config/progress.gif", install + "/config/progress.gif",
                  fs::copy_options::overwrite_existing);
    // A stand-in assistant that records how it was started.
    testenv::WriteFile(install + "/Brevik", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started.txt\"\n");
    fs::permissions(install + "/Brevik", fs::perms::owner_all);
    // Per Hestor's usage text, this runs it without a window system.
    setenv("ORVA_UI", "headless", 1);
  }
};

TEST_F(HestorProcessTest, AppliesTheUpdateAndStartsTheAssistant) {
  std::string install = testenv::InstallDir();
  // flag=1 marks a waiting update, and temp/sub/new.dll is its one downloaded file.
  testenv::WriteFile(install + "/config/config.ini", "[version]\r\nflag=1\r\n");
  testenv::WriteFile(install + "/temp/sub/new.dll", "new");
  EXPECT_EQ(RunHestor("-start", testenv::Root() + "/out.txt"), 0) << testenv::ReadFile(testenv::Root() + "/out.txt");
  EXPECT_EQ(testenv::ReadFile(install + "/sub/new.dll"), "new");
  EXPECT_FALSE(fs::exists(install + "/temp"));
  EXPECT_NE(testenv::ReadFile(install + "/config/config.ini").find("flag=0"), std::string::npos);
  // The assistant starts detached, so its mark file may come after Hestor exits. The test waits up
  // to 100 × 20 ms for it.
  for (int i = 0; i < 100 && !fs::exists(install + "/started.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(testenv::ReadFile(install + "/started.txt"), "-start\n");
}

TEST_F(HestorProcessTest, ItsPictureIsAnAnimatedGif) {
  QImageReader reader(QString::fromStdString(testenv::InstallDir() + "/config/progress.gif"));
  ASSERT_TRUE(reader.canRead());
  EXPECT_EQ(reader.format(), "gif");
  // Twelve frames of 64×64, each decoded below, not just counted from the header.
  EXPECT_EQ(reader.imageCount(), 12);
  EXPECT_TRUE(reader.supportsAnimation());
  int frames = 0;
  while (reader.canRead()) {
    QImage frame = reader.read();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.size(), QSize(64, 64));
    ++frames;
  }
  EXPECT_EQ(frames, 12);
}

TEST_F(HestorProcessTest, CommandLine) {
  struct Case {
    const char* args;
    int code;
    const char* text;
  } cases[] = {{"--help", 0, "usage: Hestor"},
               {"--version", 0, "Hestorin 1.0"},
               {"--bogus", 2, "Hestor: unknown option --bogus"}};
  for (const Case& c : cases) {
    std::string out = testenv::Root() + "/cl.txt";
    EXPECT_EQ(RunHestor(c.args, out), c.code) << c.args;
    EXPECT_NE(testenv::ReadFile(out).find(c.text), std::string::npos) << c.args;
  }
}

}  // namespace
