/*
 * Checks how Windows-style paths map into the host tree. A drive letter becomes drive_<letter>
 * under the data root, unless ORVA_DRIVE_C gives drive C a folder of its own. The root, temp and
 * install folders fall back through environment variables, and IsInside and Join are checked for
 * normalisation.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/support/test_env.h"

using namespace platform::paths;

// Slashes and backslashes both separate, and the drive letter is lower-cased in the folder name.
// "." drops out and ".." removes one component but stops at the drive root, while "a..b" is an
// ordinary name. A path without a drive only has its separators converted.
TEST(Paths, DrivesMapUnderTheRootUnlessOverridden) {
  const std::string root = testenv::Root();
  EXPECT_EQ(HostPath("C:\\ORVA\\KestoClient\\config\\config.ini"),
            root + "/drive_c/ORVA/KestoClient/config/config.ini");
  EXPECT_EQ(HostPath("d:/data/x.txt"), root + "/drive_d/data/x.txt");
  EXPECT_EQ(HostPath("C:\\"), root + "/drive_c");
  // ".." goes up as on a drive and never above it.
  EXPECT_EQ(HostPath("C:\\ORVA\\..\\..\\..\\etc\\passwd"), root + "/drive_c/etc/passwd");
  EXPECT_EQ(HostPath("C:\\a\\.\\b\\..\\c"), root + "/drive_c/a/c");
  EXPECT_EQ(HostPath("C:\\.."), root + "/drive_c");
  EXPECT_EQ(HostPath("C:\\a..b\\x"), root + "/drive_c/a..b/x");
  EXPECT_EQ(SystemFolder(), root + "/drive_c/Windows/System32");
  setenv("ORVA_DRIVE_C", "/srv/c/", 1);
  EXPECT_EQ(HostPath("C:\\Windows\\x.dll"), "/srv/c/Windows/x.dll");
  EXPECT_EQ(HostPath("relative\\name"), "relative/name");
  unsetenv("ORVA_DRIVE_C");
}

// Without ORVA_ROOT the root is XDG_DATA_HOME/orva; without that as well it is
// HOME/.local/share/orva.
TEST(Paths, RootFallsBackToTheUserDataFolder) {
  std::string saved = getenv("ORVA_ROOT");
  unsetenv("ORVA_ROOT");
  setenv("XDG_DATA_HOME", "/home/u/.data", 1);
  EXPECT_EQ(OrvaRoot(), "/home/u/.data/orva");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(OrvaRoot(), "/home/u/.local/share/orva");
  setenv("ORVA_ROOT", saved.c_str(), 1);
}

TEST(Paths, TempFolderEndsInASlash) {
  EXPECT_EQ(TempFolder(), testenv::TempDir() + "/");
  // An empty TMPDIR counts as unset.
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(TempFolder(), "/tmp/");
  setenv("TMPDIR", testenv::TempDir().c_str(), 1);
}

TEST(Paths, InstallDirIsTheExecutablesFolder) {
  EXPECT_EQ(InstallDir(), testenv::InstallDir());
  unsetenv("ORVA_INSTALL_DIR");
  std::string exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  // With ORVA_INSTALL_DIR cleared, InstallDir is the executable's folder. Adding a slash makes it
  // comparable with the path cut just after its last slash.
  EXPECT_EQ(InstallDir() + "/", exe.substr(0, exe.rfind('/') + 1));
  setenv("ORVA_INSTALL_DIR", testenv::InstallDir().c_str(), 1);
}

TEST(Paths, IsInsideRefusesEscapes) {
  struct Case {
    const char* folder;
    const char* path;
    bool inside;
  } cases[] = {
      {"/a/b", "/a/b/c.txt", true},        {"/a/b", "/a/b", true},
      {"/a/b", "/a/b/../c", false},        {"/a/b", "/a/bc/d", false},
      {"/a/b", "/a/b/./x/../y", true},     {"/a/b", "c.txt", false},
      {"/a/b", "/a/b/x/../../b/y", true},  {"/a/b", "/a/x/../../a/b/../c", false},
      {"base", "base/..\\..\\etc", false},
  };
  // Paths are normalised before comparing. "/a/b/../c" leaves the folder, "/a/bc" only shares a
  // prefix, a relative path is never inside an absolute folder, and backslashes count as
  // separators.
  for (const auto& c : cases) EXPECT_EQ(IsInside(c.folder, c.path), c.inside) << c.path;
}

TEST(Paths, MakeDirsCreatesParents) {
  std::string deep = Join(testenv::Root(), "x/y/z");
  EXPECT_FALSE(DirectoryExists(deep));
  EXPECT_TRUE(MakeDirs(deep));
  EXPECT_TRUE(DirectoryExists(deep));
  // Join collapses the slashes at the joint, so "/a/" and "/b" give a single slash.
  EXPECT_EQ(Join("/a/", "/b"), "/a/b");
}
