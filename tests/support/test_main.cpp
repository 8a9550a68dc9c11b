// Test main: each test process runs in a sandbox of its own, made before any
// test and removed after the last.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Where the build put programs and libraries, unless the caller says otherwise.
  setenv("ORVA_BIN_DIR", ORVA_BUILD_BIN_DIR, 0);
  setenv("ORVA_LIB_DIR", ORVA_BUILD_LIB_DIR, 0);
  setenv("ORVA_SOURCE_DIR", ORVA_BUILD_SOURCE_DIR, 0);
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/orva-test-XXXXXX";
  std::string root;
  if (char* made = mkdtemp(pattern.data())) root = made;
  bool keep = getenv("ORVA_KEEP_TEST_ROOT") != nullptr;
  if (!root.empty()) {
    std::filesystem::create_directories(root + "/tmp");
    std::filesystem::create_directories(root + "/install/config");
    setenv("ORVA_ROOT", root.c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    setenv("ORVA_INSTALL_DIR", (root + "/install").c_str(), 1);
    unsetenv("ORVA_DRIVE_C");
    unsetenv("ORVA_DRIVE_D");
    unsetenv("ORVA_UKEY_STORE");
    // Assistants started by tests take any free port for their web bridge,
    // never the fixed one, so that they run side by side.
    setenv("ORVA_BRIDGE_PORT", "0", 1);
  }
  int rc = RUN_ALL_TESTS();
  if (!root.empty() && !keep) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  return rc;
}
