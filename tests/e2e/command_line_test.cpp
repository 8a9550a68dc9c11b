// Every program of the suite as a new user meets it: --help and --version
// answer with exit code 0, an option it does not know is refused with a
// message naming it and exit code 2.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_env.h"

namespace {

TEST(CommandLines, EveryProgramHelpsAndRefusesUnknownOptions) {
  const char* programs[] = {"Brevik",        "Solvane", "Hestor",  "solvane-tls-files",
                            "read-key",      "brevik-service-call", "ukey", "authority-sim",
                            "seal-image",    "key-containers",      "csp-providers", "qelmor-host"};
  setenv("ORVA_UI", "headless", 1);
  for (const char* program : programs) {
    struct Case {
      const char* args;
      int code;
      std::string text;
    } cases[] = {
        {"--help", 0, "usage:"},
        {"--version", 0, ""},
        {"--no-such-option", 2, "unknown option --no-such-option"},
    };
    for (const Case& c : cases) {
      std::string out = testenv::TempDir() + "/cl-out";
      std::string line = "timeout 20 '" + testenv::BinDir() + "/" + program + "' " + c.args +
                         " >'" + out + "' 2>&1";
      int status = std::system(line.c_str());
      int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::string text = testenv::ReadFile(out);
      EXPECT_EQ(code, c.code) << program << " " << c.args << "\n" << text;
      EXPECT_NE(text.find(c.text), std::string::npos) << program << " " << c.args << "\n" << text;
      EXPECT_FALSE(text.empty()) << program << " " << c.args;
    }
  }
}

}  // namespace
