/*
 * Checks how the loader maps a Windows-style library name to a host file: ".dll" becomes ".so",
 * and the install folder is searched before the system folder. Each probe copy exports ProbeWhere
 * returning its own number, so Where tells which file was actually loaded.
 */
#include "platform/library.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Returns -1 when the library has no ProbeWhere export.
int Where(platform::library::Handle h) {
  auto fn = reinterpret_cast<int (*)()>(platform::library::Symbol(h, "ProbeWhere"));
  return fn ? fn() : -1;
}

}  // namespace

TEST(Library, InstallFolderComesBeforeTheSystemFolder) {
  const std::string lib = testenv::LibDir();
  const std::string system = platform::paths::SystemFolder();
  platform::paths::MakeDirs(system);
  fs::copy_file(lib + "/probe_library_system.so", system + "/Probe.so");

  auto h = platform::library::Load("Probe.dll");
  ASSERT_NE(h, nullptr) << platform::library::LastError();
  EXPECT_EQ(Where(h), 2);
  platform::library::Free(h);

  fs::copy_file(lib + "/probe_library_install.so", testenv::InstallDir() + "/Probe.so");
  // The stem must match in exact case, while an extension spelled "DLL" still maps to ".so".
  EXPECT_EQ(platform::library::Locate("PROBE.DLL"), "");  // names are case-sensitive here
  h = platform::library::Load("Probe.DLL");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Where(h), 1);
  EXPECT_EQ(platform::library::Symbol(h, "NoSuchFunction"), nullptr);
  EXPECT_NE(platform::library::LastError(), "");
  platform::library::Free(h);
}

TEST(Library, ANameWithAFolderIsLookedForThereOnly) {
  const std::string system = platform::paths::SystemFolder();
  platform::paths::MakeDirs(system);
  fs::copy_file(testenv::LibDir() + "/probe_library_system.so", system + "/Probe.so");
  // A drive path resolves through the drive mapping to the system folder. A leading slash or
  // backslash anchors the name at the top, so the copy in the current folder is not found.
  EXPECT_EQ(platform::library::Locate("C:\\Windows\\System32\\Probe.dll"), system + "/Probe.so");
  // A library of that name in the current folder is not the one at the top.
  const fs::path before = fs::current_path();
  fs::current_path(system);
  EXPECT_EQ(platform::library::Locate("/Probe.dll"), "");
  EXPECT_EQ(platform::library::Locate("\\Probe.dll"), "");
  fs::current_path(before);
}

TEST(Library, MissingLibraryGivesNullAndAReason) {
  EXPECT_EQ(platform::library::Load("NoSuchVendorLib.dll"), nullptr);
  EXPECT_NE(platform::library::LastError(), "");
  EXPECT_EQ(platform::library::Load(""), nullptr);
  EXPECT_EQ(platform::library::Symbol(nullptr, "x"), nullptr);
}
