/*
 * Tests the INI-style profile functions against cfg/test.ini under the test root. Section and key
 * lookups ignore case, trim blanks and take the first match. Values kept on disk in GBK come back
 * as UTF-8, and any key, section or value that cannot be read gives the caller's default. Writes
 * encode back to GBK and use CRLF lines. They keep untouched lines byte for byte and either
 * succeed completely or leave the file as it was.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/paths.h"
#include "tests/support/test_env.h"

using platform::profile::DeleteKey;
using platform::profile::ReadSection;
using platform::profile::ReadString;
using platform::profile::WriteString;

namespace {

class Profile : public testing::Test {
 protected:
  // Creates the cfg folder before each test so that WriteString only needs to create the file.
  void SetUp() override { platform::paths::MakeDirs(platform::paths::Join(testenv::Root(), "cfg")); }
  std::string file = platform::paths::Join(testenv::Root(), "cfg/test.ini");
};

}  // namespace

TEST_F(Profile, ReadsWithTheWindowsRules) {
  // The file mixes CRLF and LF-only lines and has two sections whose names differ only in case.
  testenv::WriteFile(file,
                     "[Server]\r\n"
                     "  ServerIP =  http://a/cams  \r\n"
                     "serverip=second\r\n"
                     "novalue\r\n"
                     "empty=\r\n"
                     "[server]\r\n"
                     "other=in the second section\r\n"
                     "[skin]\n"
                     "flag=3\n"
                     "name=\xD6\xA4\xCA\xE9\n"
                     "bad=\xFF\xFE\xFD\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"server", "serverIP", "http://a/cams"},  // case, blanks
      {"SERVER", "SERVERIP", "http://a/cams"},  // first match wins
      {"server", "other", "dflt"},              // only the first section of a name counts
      {"server", "novalue", "dflt"},
      {"server", "empty", ""},
      {"skin", "flag", "3"},                    // LF-only lines
      {"skin", "name", "证书"},                 // GBK on disk
      {"skin", "bad", "dflt"},                  // bytes that are no GBK
      {"nosection", "flag", "dflt"},
  };
  // The default comes back for a missing key, a missing section, a line without '=', and a value
  // whose bytes are not GBK. "empty=" is different and yields "", not the default.
  for (const auto& c : cases)
    EXPECT_EQ(ReadString(file, c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
  // A missing file also yields the default rather than an error.
  EXPECT_EQ(ReadString(file + ".missing", "skin", "flag", "dflt"), "dflt");
}

TEST_F(Profile, ReadsAreCutAtTheCallersBuffer) {
  std::string longValue(150, 'x');
  ASSERT_TRUE(WriteString(file, "s", "k", longValue));
  // The fifth argument limits the result: a stored value of 150 bytes comes back as its first 99.
  EXPECT_EQ(ReadString(file, "s", "k", "", 99), std::string(99, 'x'));
  // A double-byte character that does not fit whole is left out.
  ASSERT_TRUE(WriteString(file, "s", "c", std::string(98, 'a') + "证"));
  // Here 98 bytes of 'a' plus one two-byte GBK character would need 100 bytes. The character does
  // not fit inside 99, so only the 98 letters are returned.
  EXPECT_EQ(ReadString(file, "s", "c", "", 99), std::string(98, 'a'));
}

TEST_F(Profile, WritesCreateFileAndSectionAndKeepTheRest) {
  ASSERT_TRUE(WriteString(file, "version", "ver", "1.0"));
  ASSERT_TRUE(WriteString(file, "version", "lastTime", "2019-03-01 10:00:00"));
  ASSERT_TRUE(WriteString(file, "server", "serverIP", "http://x/cams"));
  // Matching ignores case, so this replaces ver in place; the file keeps the first spelling of the
  // section and key and the key's position.
  ASSERT_TRUE(WriteString(file, "VERSION", "VER", "2.0"));
  ASSERT_TRUE(WriteString(file, "key", "名称", "数字证书"));
  // The expected bytes show the UTF-8 key and value of the [key] section written as GBK, with
  // every line ending in CRLF.
  EXPECT_EQ(testenv::ReadFile(file),
            "[version]\r\nver=2.0\r\nlastTime=2019-03-01 10:00:00\r\n"
            "[server]\r\nserverIP=http://x/cams\r\n"
            "[key]\r\n\xC3\xFB\xB3\xC6=\xCA\xFD\xD7\xD6\xD6\xA4\xCA\xE9\r\n");
  EXPECT_EQ(ReadString(file, "key", "名称"), "数字证书");
  // DeleteKey removes just that line, and the other key of the section is still readable
  // afterwards.
  ASSERT_TRUE(DeleteKey(file, "version", "ver"));
  EXPECT_EQ(ReadString(file, "version", "ver", "gone"), "gone");
  EXPECT_EQ(ReadString(file, "version", "lastTime"), "2019-03-01 10:00:00");
}

TEST_F(Profile, ForeignBytesElsewhereInTheFileSurviveAWrite) {
  // The comment line and x hold bytes that are not valid GBK, and one line has no '='. The write
  // must carry all of them over unchanged.
  const std::string original = "; comment \xFF\r\n[a]\r\nx=\x81\r\nlong line without equals\r\n";
  testenv::WriteFile(file, original);
  ASSERT_TRUE(WriteString(file, "a", "y", "1"));
  // The new key is appended at the end of section [a], after the line without '='.
  EXPECT_EQ(testenv::ReadFile(file), original + "y=1\r\n");
  auto all = ReadSection(file, "A");
  // ReadSection matches "A" without case and lists x and y, but not the line without '='.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].first, "y");
}

TEST_F(Profile, RefusedWritesLeaveTheFileAsItWas) {
  testenv::WriteFile(file, "[a]\r\nx=1\r\n");
  // All five refusals return false: a value with a line break, a key containing '=', a value with
  // no GBK form, a read-only file, and a folder that does not exist.
  EXPECT_FALSE(WriteString(file, "a", "x", "two\r\nlines"));
  EXPECT_FALSE(WriteString(file, "a", "k=v", "1"));
  EXPECT_FALSE(WriteString(file, "a", "x", "\xF0\x9F\x98\x80"));  // no GBK form
  chmod(file.c_str(), 0444);  // read-only for every user, root included
  EXPECT_FALSE(WriteString(file, "a", "x", "2"));
  chmod(file.c_str(), 0644);
  // None of the refused writes changed a byte.
  EXPECT_EQ(testenv::ReadFile(file), "[a]\r\nx=1\r\n");
  EXPECT_FALSE(WriteString(platform::paths::Join(testenv::Root(), "no/such/dir/f.ini"), "a", "x", "1"));
}
