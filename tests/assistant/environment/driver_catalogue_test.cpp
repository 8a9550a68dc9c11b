// driver.xml over a table of entries: missing and present files, the
// HTCSPApi size rule, names that would leave their folder; the repair
// against the authority simulator's driver files (fetched, refused with
// 404), the programs it starts, and the updater path of the size rule.
#include "assistant/environment/driver_catalogue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "assistant/core/config.h"
#include "assistant/core/startup_values.h"
#include "platform/crypt/base64.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "tests/assistant/environment/fake_environment_host.h"
#include "tests/sim/authority/sim_process.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Returns the platform system folder, which the catalogues name as {sys}; SetUp empties it before
// each test, so only files a test writes are present there.
std::string System() {
  return platform::paths::SystemFolder();
}

// Writes `size` bytes of 'x' to `path`, so that only the file's length matters to the size rule.
void Sized(const std::string& path, size_t size) {
  testenv::WriteFile(path, std::string(size, 'x'));
}

// Writes driver.xml under the test root with one p entry holding the given f elements; each call
// overwrites the same file. The arguments are pasted into attributes unescaped, so they must hold
// no quotes or angle brackets.
std::string Catalogue(const std::string& urlPath, const std::string& folder,
                      const std::string& files, const std::string& localPath = "{sys}") {
  std::string path = testenv::Root() + "/driver.xml";
  testenv::WriteFile(path, "<d version=\"1\"><p urlPath=\"" + urlPath + "\" localPath=\"" +
                               localPath + "\" folderName=\"" + folder +
                               "\" dirverVersion=\"1.0\">" + files + "</p></d>");
  return path;
}

// One f element naming a file; concatenated results give an entry with several files.
std::string File(const std::string& name) {
  return "<f fileName=\"" + name + "\"/>";
}

// SetUp wipes and recreates the system folder and the install folder (with its config subfolder),
// so each test starts with no driver files and no config.ini.
class DriverCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(System());
    fs::create_directories(System());
    fs::remove_all(testenv::InstallDir());
    fs::create_directories(testenv::InstallDir() + "/config");
  }
};

TEST_F(DriverCatalogueTest, AddressesAndPlacesOfTheFiles) {
  struct Case {
    const char* folder;
    const char* localPath;
    const char* url;
    const char* local;
  };
  const Case cases[] = {
      {"ht", "{sys}", "http://h/drivers/1.0/ht/a.so", "C:\\Windows\\System32\\a.so"},
      {"", "{sys}", "http://h/drivers/1.0/a.so", "C:\\Windows\\System32\\a.so"},
      {"", "C:\\Vendor\\lib", "http://h/drivers/1.0/a.so", "C:\\Vendor\\lib\\a.so"},
  };
  for (const Case& c : cases) {
    auto entries =
        ReadDriverCatalogue(Catalogue("http://h/drivers", c.folder, File("a.so"), c.localPath), {});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].url, c.url);
    EXPECT_EQ(entries[0].localPath, c.local);
  }
  // {sys} of a 32-bit process on a 64-bit system.
  auto entries = ReadDriverCatalogue(Catalogue("u", "", File("a.so")), {true, true});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].localPath, "C:\\Windows\\SysWOW64\\a.so");
}

// Each name either climbs out with "..", under either separator, or is rooted by a drive or a
// leading slash. Such an entry is dropped when the catalogue is read, and CheckDriverFiles counts
// it as 0 damaged rather than as a missing file.
TEST_F(DriverCatalogueTest, NamesLeavingTheirFolderAreNeitherCheckedNorRepaired) {
  for (const char* name : {"..\\escaped.so", "../escaped.so", "sub\\..\\..\\escaped.so",
                           "C:\\escaped.so", "\\escaped.so", "/escaped.so"}) {
    std::string cat = Catalogue("http://127.0.0.1:1/drivers", "", File(name));
    EXPECT_TRUE(ReadDriverCatalogue(cat, {}).empty()) << name;
    EXPECT_EQ(CheckDriverFiles(cat, {}, testenv::InstallDir()), 0) << name;
  }
  // A localPath that climbs above its drive is refused as well, not only the file name.
  std::string climbing = Catalogue("u", "", File("a.so"), "C:\\Windows\\..\\..\\x");
  EXPECT_TRUE(ReadDriverCatalogue(climbing, {}).empty());
  // Files in a subfolder of their place are fine.
  EXPECT_EQ(ReadDriverCatalogue(Catalogue("u", "", File("x86\\a.so")), {}).size(), 1u);
}

// The size rule applies only to HTCSPApi.so. When the copy at {sys} is over 200000 bytes, the
// install-folder copy must exist and be 100000 to 200000 bytes inclusive. Traced: local 250000
// with installed 150000 gives 0; installed 250000 or 50000 gives 1. Local 200000 is not large, so
// installed 50000 passes. Local 200001 with 100000 passes, but with 200001 it fails.
TEST_F(DriverCatalogueTest, MissingFilesAndTheSizeRule) {
  const std::string install = testenv::InstallDir();
  struct Case {
    const char* what;
    long long local;      // -1 missing, -2 present but unreadable
    long long installed;  // -1 missing
    long damaged;
  };
  const Case cases[] = {
      {"present, installed copy in range", 250000, 150000, 0},
      {"installed copy too large", 250000, 250000, 1},
      {"installed copy too small", 250000, 50000, 1},
      {"installed copy missing", 250000, -1, 1},
      {"local copy not large", 200000, 50000, 0},
      {"installed copy at the bounds", 200001, 100000, 0},
      {"installed copy just over", 200001, 200001, 1},
      {"missing at its place", -1, 150000, 1},
      {"unreadable counts as large", -2, 50000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The unreadable case only works for a non-root user, so it is skipped when running as root.
    if (c.local == -2 && geteuid() == 0) continue;  // root reads every file
    fs::remove_all(System());
    fs::create_directories(System());
    // Removes the installed copy left by the previous case, so that the "missing" cases really
    // miss it.
    fs::remove(install + "/HTCSPApi.so");
    if (c.local >= 0) Sized(System() + "/HTCSPApi.so", c.local);
    // Mode 0 makes the system copy unreadable; the check then treats it as large, and installed
    // 50000 is too small.
    if (c.local == -2) {
      Sized(System() + "/HTCSPApi.so", 10);
      chmod((System() + "/HTCSPApi.so").c_str(), 0);
    }
    if (c.installed >= 0) Sized(install + "/HTCSPApi.so", c.installed);
    EXPECT_EQ(CheckDriverFiles(Catalogue("u", "", File("HTCSPApi.so")), {}, install), c.damaged);
  }
  // Other files are judged by presence only.
  Sized(System() + "/big.so", 300000);
  EXPECT_EQ(CheckDriverFiles(Catalogue("u", "", File("big.so") + File("gone.so")), {}, install), 1);
}

// The simulator serves a.so and HTCSPApi.so as version 1.0 in folder ht, each with the content
// "bytes of <name>"; any other name is answered 404. The service is marked running, so that by
// default the repair starts no program.
class DriverRepairTest : public DriverCatalogueTest {
 protected:
  void SetUp() override {
    DriverCatalogueTest::SetUp();
    ASSERT_TRUE(sim_.Running());
    Json::Value scenario;
    for (const char* name : {"a.so", "HTCSPApi.so"}) {
      Json::Value d;
      d["version"] = "1.0";
      d["folder"] = "ht";
      d["fileName"] = name;
      d["localPath"] = "{sys}";
      d["base64"] = platform::crypt::Base64Encode(std::string("bytes of ") + name);
      scenario["drivers"].append(d);
    }
    ASSERT_TRUE(sim_.LoadScenario(scenario));
    host_.running = {ServiceProgramName()};
  }
  std::string Url() { return sim_.BaseUrl() + "/drivers"; }

  simtest::AuthoritySim sim_;
  FakeEnvironmentHost host_;
  RepairCounters counters_;
};

// Of the three files, kept.so is present and left untouched. a.so is fetched, counting one attempt
// and one success. unknown.so gets a 404, counting an attempt without success, so the totals are 2
// and 1.
TEST_F(DriverRepairTest, MissingFilesAreFetchedAndRefusedOnesStayMissing) {
  std::string cat = Catalogue(Url(), "ht", File("a.so") + File("unknown.so") + File("kept.so"));
  testenv::WriteFile(System() + "/kept.so", "mine");
  RepairDriverFiles(cat, host_, counters_);
  EXPECT_EQ(counters_.attempts, 2);
  EXPECT_EQ(counters_.successes, 1);
  EXPECT_EQ(testenv::ReadFile(System() + "/a.so"), "bytes of a.so");
  EXPECT_EQ(testenv::ReadFile(System() + "/kept.so"), "mine");
  // Answered 404: nothing at its place, nothing left beside it.
  EXPECT_FALSE(fs::exists(System() + "/unknown.so"));
  EXPECT_FALSE(fs::exists(System() + "/unknown.so.download"));
  // The refused file stays missing, so the next check still counts it.
  EXPECT_EQ(CheckDriverFiles(cat, {}, testenv::InstallDir()), 1);
  // No program was started and no message shown, since the service runs and no size rule applied.
  EXPECT_TRUE(host_.events.empty());
}

// The catalogue lists no files, so the counters reflect only program starts. A stopped service
// costs one attempt. The agent costs another only when its file exists in the install folder and
// "Tamberlin.exe" is not running. Each start that works adds a success, so both failing gives 2
// and 0.
TEST_F(DriverRepairTest, TheServiceAndTheAgentAreStartedAndCounted) {
  std::string cat = Catalogue(Url(), "ht", "");
  struct Case {
    bool serviceRuns, agentFile, agentRuns, startWorks;
    int attempts, successes;
  };
  const Case cases[] = {
      {true, false, false, true, 0, 0},   {false, false, false, true, 1, 1},
      {false, false, false, false, 1, 0}, {true, true, false, true, 1, 1},
      {true, true, true, true, 0, 0},     {false, true, false, false, 2, 0},
  };
  for (const Case& c : cases) {
    host_.running.clear();
    host_.events.clear();
    if (c.serviceRuns) host_.running.insert(ServiceProgramName());
    if (c.agentRuns) host_.running.insert("Tamberlin.exe");
    host_.startWorks = c.startWorks;
    fs::remove(testenv::InstallDir() + "/Tamberlin");
    if (c.agentFile) testenv::WriteFile(testenv::InstallDir() + "/Tamberlin", "#!/bin/sh\n");
    counters_.attempts = 7;  // reset by the repair
    RepairDriverFiles(cat, host_, counters_);
    EXPECT_EQ(counters_.attempts, c.attempts);
    EXPECT_EQ(counters_.successes, c.successes);
  }
}

// The installed copy is 300000 bytes against a 250000-byte system copy, so the rule fires. When
// the installed copy exists, the fresh one goes to install/temp and the old file is left for the
// updater. When it is missing, the fresh one is written straight into the install folder. In both
// runs the flag is set, a box is shown, the updater is started and the process ends with code 0.
TEST_F(DriverRepairTest, TheSizeRuleReplacesTheLibraryThroughTheUpdater) {
  const std::string install = testenv::InstallDir();
  std::string cat = Catalogue(Url(), "ht", File("HTCSPApi.so"));
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed);
    host_.events.clear();
    fs::remove_all(install + "/temp");
    fs::remove(install + "/HTCSPApi.so");
    // Starts each run with flag=0 (CRLF lines), so the expected "1" proves the repair wrote it.
    testenv::WriteFile(install + "/config/config.ini", "[version]\r\nflag=0\r\n");
    Sized(System() + "/HTCSPApi.so", 250000);
    if (installed) Sized(install + "/HTCSPApi.so", 300000);
    RepairDriverFiles(cat, host_, counters_);
    // In use in the install folder: fetched into temp for the updater.
    std::string fetched = install + (installed ? "/temp/HTCSPApi.so" : "/HTCSPApi.so");
    EXPECT_EQ(testenv::ReadFile(fetched), "bytes of HTCSPApi.so");
    if (installed) {
      EXPECT_EQ(fs::file_size(install + "/HTCSPApi.so"), 300000u);
    }
    EXPECT_EQ(platform::profile::ReadString(install + "/config/config.ini", "version", "flag", ""),
              "1");
    std::vector<std::string> expected = {
        "box 系统已修复损坏文件,点击[确定]重启服务助手. | 证书服务助手", "updater", "end 0"};
    EXPECT_EQ(host_.events, expected);
  }
}

// Here no config.ini exists beforehand. The repair still writes flag=1 and counts one attempt
// without success. The events stop at "updater", with no "end", so the assistant keeps running.
TEST_F(DriverRepairTest, AnUpdaterThatCannotStartLeavesTheAssistantRunning) {
  const std::string install = testenv::InstallDir();
  Sized(System() + "/HTCSPApi.so", 250000);
  Sized(install + "/HTCSPApi.so", 300000);
  host_.updaterStarts = false;
  RepairDriverFiles(Catalogue(Url(), "ht", File("HTCSPApi.so")), host_, counters_);
  EXPECT_EQ(counters_.attempts, 1);
  EXPECT_EQ(counters_.successes, 0);
  ASSERT_EQ(host_.events.size(), 2u);
  EXPECT_EQ(host_.events.back(), "updater");
  // Marked, so that the updater's next run lays it in.
  EXPECT_EQ(platform::profile::ReadString(install + "/config/config.ini", "version", "flag", ""),
            "1");
}

// The folder "elsewhere" is not served by the simulator, so the download fails. Nothing lands in
// temp, the oversized copy stays, the flag stays 0, and no box, updater or exit follows.
TEST_F(DriverRepairTest, AFailedUpdaterDownloadNeitherMarksNorRestarts) {
  const std::string install = testenv::InstallDir();
  Sized(System() + "/HTCSPApi.so", 250000);
  Sized(install + "/HTCSPApi.so", 300000);
  testenv::WriteFile(install + "/config/config.ini", "[version]\r\nflag=0\r\n");
  std::string cat = Catalogue(Url(), "elsewhere", File("HTCSPApi.so"));
  RepairDriverFiles(cat, host_, counters_);
  EXPECT_EQ(counters_.attempts, 1);
  EXPECT_EQ(counters_.successes, 0);
  EXPECT_FALSE(fs::exists(install + "/temp/HTCSPApi.so"));
  EXPECT_EQ(fs::file_size(install + "/HTCSPApi.so"), 300000u);
  EXPECT_EQ(platform::profile::ReadString(install + "/config/config.ini", "version", "flag", ""),
            "0");
  EXPECT_TRUE(host_.events.empty());
}

}  // namespace
