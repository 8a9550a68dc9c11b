// The machine's facts in the registry: the system's name from an os-release
// text, the browser's version from what it prints, and the filling of the
// values that are missing (never of those that are there).
#include "platform/registry/system_facts.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/registry/registry.h"
#include "platform/registry/system_version.h"
#include "tests/support/test_env.h"

namespace reg = platform::registry;

namespace {

std::string Text(const char* key, const char* name) {
  reg::Value v;
  if (reg::GetValue(reg::Root::kLocalMachine, key, name, v) != reg::kOk) return "<none>";
  return v.text();
}

TEST(SystemFacts, ProductNameOfReleaseText) {
  struct Case {
    const char* text;
    const char* name;
  };
  const Case cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Fedora Linux 40'\n", "Fedora Linux 40"},
      {"NAME=Alpine\nVERSION=3.19\n", "Alpine 3.19"},
      {"NAME=Arch\n", "Arch"},
      {"", "Linux"},
      {"garbage without equals\n", "Linux"},
  };
  for (const Case& c : cases) EXPECT_EQ(reg::ProductNameOfReleaseText(c.text), c.name) << c.text;
}

TEST(SystemFacts, VersionOfBrowserText) {
  struct Case {
    const char* text;
    const char* version;
  };
  const Case cases[] = {
      {"Chromium 156.0.8078.129 built on Debian GNU/Linux 12 (bookworm)\n", "156.0.8078.129"},
      {"Mozilla Firefox 115.6.0esr\n", "115.6.0"},
      {"Google Chrome 120.0.6099.224 \n", "120.0.6099.224"},
      {"x86_64 browser v2.1.\n", "2.1"},
      {"Browser 12\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(reg::VersionOfBrowserText(c.text), c.version) << c.text;
}

TEST(SystemFacts, MissingValuesAreFilledOnceAndKept) {
  // A browser of our own making that says what version it is.
  std::string browser = testenv::Root() + "/browser";
  testenv::WriteFile(browser, "#!/bin/sh\necho 'Chromium 99.1.2 built on Test'\n");
  chmod(browser.c_str(), 0755);
  setenv("BROWSER", browser.c_str(), 1);
  std::filesystem::remove(reg::HiveFile(reg::Root::kLocalMachine));
  ASSERT_TRUE(reg::FillSystemFacts());
  EXPECT_EQ(Text(reg::kBrowserKey, "svcVersion"), "99.1.2");
  EXPECT_NE(Text(reg::kWindowsVersionKey, "ProductName"), "<none>");
  EXPECT_NE(Text(reg::kWindowsVersionKey, "ProductName"), "");
  EXPECT_EQ(Text(reg::kWindowsVersionKey, "CurrentVersion"), reg::kSystemVersion);

  // $BROWSER as a list of commands with the address's place.
  std::filesystem::remove(reg::HiveFile(reg::Root::kLocalMachine));
  setenv("BROWSER", (browser + " %s:x-www-browser").c_str(), 1);
  ASSERT_TRUE(reg::FillSystemFacts());
  EXPECT_EQ(Text(reg::kBrowserKey, "svcVersion"), "99.1.2");

  // Values that are there stay as they are.
  reg::SetValue(reg::Root::kLocalMachine, reg::kBrowserKey, "svcVersion",
                reg::Value::String("1.0"));
  reg::SetValue(reg::Root::kLocalMachine, reg::kWindowsVersionKey, "ProductName",
                reg::Value::String("Mine"));
  ASSERT_TRUE(reg::FillSystemFacts());
  EXPECT_EQ(Text(reg::kBrowserKey, "svcVersion"), "1.0");
  EXPECT_EQ(Text(reg::kWindowsVersionKey, "ProductName"), "Mine");

  // No browser to be found: an empty version.
  std::filesystem::remove(reg::HiveFile(reg::Root::kLocalMachine));
  setenv("BROWSER", (testenv::Root() + "/no-such-browser").c_str(), 1);
  ASSERT_TRUE(reg::FillSystemFacts());
  EXPECT_EQ(Text(reg::kBrowserKey, "svcVersion"), "");
  unsetenv("BROWSER");
}

}  // namespace
