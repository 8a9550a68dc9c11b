// The file-backed registry: keys and values, what lasts on disk, what other
// processes see, and hive files that are not to be trusted.
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/support/test_env.h"

namespace {

namespace reg = platform::registry;
using reg::Root;
using reg::Value;

class RegistryTest : public testing::Test {
 protected:
  // Cases of one process share ORVA_ROOT: each starts from empty roots.
  void SetUp() override {
    // remove_all on a folder that is not there does nothing and does not throw, so the first test
    // starts cleanly too.
    std::filesystem::remove_all(std::filesystem::path(reg::HiveFile(Root::kCurrentUser)).parent_path());
  }
};

// One operation and what it must give. Steps run in order on one hive.
struct Step {
  // Label printed with the failure message and used to pick the step after which the key's
  // contents are checked.
  const char* what;
  std::function<int()> run;
  int expected;
};

// Returns what GetValue left in v and passes its result code out only when rc is given. The preset
// String is what comes back if GetValue does not touch its output.
Value Get(Root root, const char* key, const char* name, int* rc = nullptr) {
  Value v = Value::String("<unset>");
  int code = reg::GetValue(root, key, name, v);
  if (rc) *rc = code;
  return v;
}

TEST_F(RegistryTest, KeysAndValuesStepByStep) {
  const Root cu = Root::kCurrentUser, lm = Root::kLocalMachine;
  // One character over kMaxKeyNameLength must be refused, and exactly kMaxKeyNameLength must be
  // accepted, so the limit is inclusive.
  const std::string longName(reg::kMaxKeyNameLength + 1, 'k');
  const std::string longestName(reg::kMaxKeyNameLength, 'k');
  // Shared output for the GetValue steps; its contents are not checked.
  Value v;
  // Each step runs on the hive the earlier steps left. For example, "create again" passes with
  // other letter cases only because "create with parents" already made the key, and "delete it
  // again" expects kNotFound only because the step before removed the value.
  const Step steps[] = {
      {"value of a missing key", [&] { return reg::GetValue(cu, "Software\\Orva", "", v); },
       reg::kNotFound},
      {"set in a missing key", [&] { return reg::SetValue(cu, "Software", "a", Value::Dword(1)); },
       reg::kNotFound},
      {"open a missing key", [&] { return reg::OpenKey(cu, "Software"); }, reg::kNotFound},
      {"the root always opens", [&] { return reg::OpenKey(cu, ""); }, reg::kOk},
      {"create with parents", [&] { return reg::CreateKey(cu, "Software\\Orva\\Client"); },
       reg::kOk},
      {"create again", [&] { return reg::CreateKey(cu, "SOFTWARE\\orva\\client"); }, reg::kOk},
      {"open a parent in another case", [&] { return reg::OpenKey(cu, "software\\ORVA"); },
       reg::kOk},
      {"other roots are apart", [&] { return reg::OpenKey(lm, "Software"); }, reg::kNotFound},
      {"set a Dword", [&] { return reg::SetValue(cu, "Software\\Orva", "Count", Value::Dword(0xFFFFFFFFu)); },
       reg::kOk},
      {"set a String", [&] { return reg::SetValue(cu, "Software\\Orva", "Name", Value::String("国密 key")); },
       reg::kOk},
      {"set Binary", [&] { return reg::SetValue(cu, "Software\\Orva", "Blob", Value::Binary({0, 0xFF, 0x10})); },
       reg::kOk},
      {"set the default value", [&] { return reg::SetValue(cu, "Software\\Orva", "", Value::String("default")); },
       reg::kOk},
      {"a name in another case is the same value",
       [&] { return reg::SetValue(cu, "software\\orva", "COUNT", Value::Dword(7)); }, reg::kOk},
      {"a value may change its type", [&] { return reg::SetValue(cu, "Software\\Orva", "Blob", Value::String("")); },
       reg::kOk},
      {"delete a value", [&] { return reg::DeleteValue(cu, "Software\\Orva", "name"); }, reg::kOk},
      {"delete it again", [&] { return reg::DeleteValue(cu, "Software\\Orva", "Name"); },
       reg::kNotFound},
      {"get the deleted value", [&] { return reg::GetValue(cu, "Software\\Orva", "Name", v); },
       reg::kNotFound},
      {"an empty part", [&] { return reg::CreateKey(cu, "Software\\\\Orva"); }, reg::kBadName},
      {"a leading backslash", [&] { return reg::OpenKey(cu, "\\Software"); }, reg::kBadName},
      {"a trailing backslash", [&] { return reg::SetValue(cu, "Software\\", "x", Value()); },
       reg::kBadName},
      {"a name over the limit", [&] { return reg::CreateKey(cu, "Software\\" + longName); },
       reg::kBadName},
      {"the longest name", [&] { return reg::CreateKey(cu, "Software\\" + longestName); },
       reg::kOk},
      {"the root cannot be deleted", [&] { return reg::DeleteKey(cu, ""); }, reg::kBadName},
      {"a value over the limit",
       [&] { return reg::SetValue(cu, "Software", "big", Value::String(std::string(reg::kMaxValueBytes + 1, 'x'))); },
       reg::kTooLarge},
      {"delete a tree", [&] { return reg::DeleteKey(cu, "SOFTWARE\\Orva"); }, reg::kOk},
      {"its subkey went with it", [&] { return reg::OpenKey(cu, "Software\\Orva\\Client"); },
       reg::kNotFound},
      {"its parent stays", [&] { return reg::OpenKey(cu, "Software"); }, reg::kOk},
      {"delete a missing key", [&] { return reg::DeleteKey(cu, "Software\\Orva"); },
       reg::kNotFound},
      {"delete below a missing key", [&] { return reg::DeleteKey(cu, "Nothing\\Orva"); },
       reg::kNotFound},
  };
  for (const Step& step : steps) {
    int rc = step.run();
    // LastError is printed on a mismatch so the failure shows the registry's own reason.
    EXPECT_EQ(rc, step.expected) << step.what << ": " << reg::LastError();
    // This check is tied to the step's exact text; renaming that step would skip the check without
    // any failure.
    if (std::string(step.what) == "delete a value") {
      // What the key held just before: the name's first spelling kept, the
      // type changed, each value read back as written.
      std::vector<std::pair<std::string, Value>> values;
      ASSERT_EQ(reg::EnumValues(cu, "Software\\Orva", values), reg::kOk);
      std::vector<std::pair<std::string, Value>> expected = {
          {"", Value::String("default")},
          {"Blob", Value::String("")},
          {"Count", Value::Dword(7)},
      };
      // The comparison also checks order. Values come back by name, with the default value first,
      // and not in the order they were set (Count, Name, Blob, default).
      EXPECT_EQ(values, expected);
    }
  }
  // After the loop, LastError still holds the message of the last step. It names the missing path
  // with the root's long name.
  EXPECT_NE(reg::LastError().find("HKEY_CURRENT_USER\\Nothing\\Orva"), std::string::npos)
      << reg::LastError();
}

TEST_F(RegistryTest, ValuesReadBackAsWritten) {
  ASSERT_EQ(reg::CreateKey(Root::kLocalMachine, "K"), reg::kOk);
  // These cover both ends of the Dword range, an empty String, a String with a quote, a backslash,
  // a newline and a control byte, a non-ASCII String, an empty Binary and Binary bytes on both
  // sides of 0x80.
  const Value values[] = {
      Value::Dword(0),        Value::Dword(0xFFFFFFFFu), Value::String(""),
      Value::String("a\"b\\c\nd\x01"), Value::String("签章"), Value::Binary({}),
      Value::Binary({0x00, 0x7F, 0x80, 0xFF}),
  };
  for (const Value& value : values) {
    // Each value overwrites the same "v", so the type changes between rounds; it is read back as
    // "V", which also tests case-free names.
    ASSERT_EQ(reg::SetValue(Root::kLocalMachine, "K", "v", value), reg::kOk);
    Value back;
    ASSERT_EQ(reg::GetValue(Root::kLocalMachine, "K", "V", back), reg::kOk);
    // text() prints the value read back, to show what came back wrong.
    EXPECT_EQ(back, value) << back.text();
  }
}

TEST_F(RegistryTest, SubkeysEnumerateByNameWithoutCase) {
  for (const char* key : {"C\\beta", "C\\Alpha", "C\\gamma\\deep", "C\\Beta2"})
    ASSERT_EQ(reg::CreateKey(Root::kUsers, key), reg::kOk);
  std::vector<std::string> names;
  ASSERT_EQ(reg::EnumSubkeys(Root::kUsers, "c", names), reg::kOk);
  // Only direct children are listed (gamma, not deep), in their created spelling. The sort ignores
  // case, so "beta" comes before "Beta2" and "Alpha" comes first.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Beta2", "gamma"}));
  ASSERT_EQ(reg::EnumSubkeys(Root::kUsers, "", names), reg::kOk);
  EXPECT_EQ(names, std::vector<std::string>{"C"});
  // On kNotFound, names, which still held {"C"}, is emptied and not left as it was.
  EXPECT_EQ(reg::EnumSubkeys(Root::kUsers, "D", names), reg::kNotFound);
  EXPECT_TRUE(names.empty());
}

TEST(RegistryRoots, ParseShortAndLongNames) {
  const struct {
    const char* name;
    std::optional<Root> root;
  } cases[] = {
      {"HKCR", Root::kClassesRoot},       {"hkey_classes_root", Root::kClassesRoot},
      {"HKCU", Root::kCurrentUser},       {"HKEY_CURRENT_USER", Root::kCurrentUser},
      {"hklm", Root::kLocalMachine},      {"HKEY_LOCAL_MACHINE", Root::kLocalMachine},
      {"HKU", Root::kUsers},              {"HKEY_USERS", Root::kUsers},
      {"HKEY_CURRENT_CONFIG", std::nullopt}, {"", std::nullopt},
      {"HKCU\\Software", std::nullopt},
  };
  // Roots parse from short or long names in any letter case. An unknown root, an empty string, or
  // a root followed by a path gives nullopt.
  for (const auto& c : cases) EXPECT_EQ(reg::ParseRoot(c.name), c.root) << c.name;
}

// Runs `child` in a forked process and returns its exit status.
int InChild(const std::function<int()>& child) {
  // The child leaves with _exit so that no exit handlers or test-framework teardown run twice in
  // the forked copy.
  pid_t pid = fork();
  if (pid == 0) _exit(child());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal yields -1; otherwise the result is the low eight bits of child()'s
  // return value.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RegistryTest, WhatOneProcessWritesAnotherReads) {
  ASSERT_EQ(InChild([] {
              // The || skips SetValue if CreateKey returns non-zero, and the child exits 0 only
              // when both calls return 0.
              return reg::CreateKey(Root::kClassesRoot, "CLSID\\{X}\\InprocServer32") ||
                     reg::SetValue(Root::kClassesRoot, "CLSID\\{X}\\InprocServer32", "",
                                   Value::String("Probe.dll"));
            }),
            0);
  Value v;
  // The parent reads in other letter cases what only the child wrote, so the data must have gone
  // through the hive file.
  ASSERT_EQ(reg::GetValue(Root::kClassesRoot, "clsid\\{x}\\inprocserver32", "", v), reg::kOk);
  EXPECT_EQ(v, Value::String("Probe.dll"));
  // The file is left readable by its owner only.
  auto perms = std::filesystem::status(reg::HiveFile(Root::kClassesRoot)).permissions();
  // The permissions are compared exactly, so any group or other bit would fail the check.
  EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Writers in several processes each change the hive many times at once;
// without the lock around read-modify-write, changes get lost.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  // The key exists before the fork, so the children only add values and subkeys to it.
  ASSERT_EQ(reg::CreateKey(Root::kCurrentUser, "Shared"), reg::kOk);
  // 4 writers × 6 rounds, each adding one value and one subkey, gives 24 of each when no change is
  // lost.
  constexpr int kWriters = 4, kEach = 6;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
        failures += reg::SetValue(Root::kCurrentUser, "Shared", name, Value::Dword(i)) != reg::kOk;
        failures += reg::CreateKey(Root::kCurrentUser, "Shared\\" + name) != reg::kOk;
      }
      // The exit status is the number of failed calls, at most 12 here, so it fits in the eight
      // bits the parent sees.
      _exit(failures);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::pair<std::string, Value>> values;
  ASSERT_EQ(reg::EnumValues(Root::kCurrentUser, "Shared", values), reg::kOk);
  // The total reaches 24 only if no writer's read-modify-write overwrote another writer's
  // additions.
  EXPECT_EQ(values.size(), static_cast<size_t>(kWriters * kEach));
  std::vector<std::string> keys;
  ASSERT_EQ(reg::EnumSubkeys(Root::kCurrentUser, "Shared", keys), reg::kOk);
  EXPECT_EQ(keys.size(), static_cast<size_t>(kWriters * kEach));
}

TEST_F(RegistryTest, AHiveWrittenByHandIsRead) {
  // The hive is written by hand: a Dword as a JSON number up to 4294967295, Binary as hexadecimal
  // text in mixed case, the default value under the name "", and a subkey given as an empty
  // object.
  testenv::WriteFile(reg::HiveFile(Root::kLocalMachine), R"({
    "hive": "HKEY_LOCAL_MACHINE", "version": 1,
    "key": { "subkeys": { "Software": {
      "values": { "": { "type": "String", "data": "d" },
                  "N": { "type": "Dword", "data": 4294967295 },
                  "B": { "type": "Binary", "data": "00Ff" } },
      "subkeys": { "Empty": {} } } } }
  })");
  // The lookups use lower-case names that do not match the file's spelling, so case-free matching
  // applies to loaded hives too.
  EXPECT_EQ(Get(Root::kLocalMachine, "software", ""), Value::String("d"));
  EXPECT_EQ(Get(Root::kLocalMachine, "software", "n"), Value::Dword(0xFFFFFFFFu));
  EXPECT_EQ(Get(Root::kLocalMachine, "software", "b"), Value::Binary({0x00, 0xFF}));
  EXPECT_EQ(reg::OpenKey(Root::kLocalMachine, "Software\\empty"), reg::kOk);
}

TEST_F(RegistryTest, ADamagedHiveIsRefusedAndLeftAlone) {
  const std::string file = reg::HiveFile(Root::kCurrentUser);
  const auto hiveOf = [](const std::string& key) {
    return R"({"hive": "HKEY_CURRENT_USER", "version": 1, "key": )" + key + "}";
  };
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"not JSON", "garbage"},
      {"cut short", hiveOf(R"({"subkeys": {"A": {)")},
      {"an array", "[]"},
      {"another root's hive", R"({"hive": "HKEY_USERS", "version": 1, "key": {}})"},
      {"another version", R"({"hive": "HKEY_CURRENT_USER", "version": 2, "key": {}})"},
      {"no key", R"({"hive": "HKEY_CURRENT_USER", "version": 1})"},
      {"a key that is text", hiveOf(R"({"subkeys": {"A": "x"}})")},
      {"an unknown member", hiveOf(R"({"value": {}})")},
      {"an unknown type", hiveOf(R"({"values": {"v": {"type": "Qword", "data": 1}}})")},
      {"a Dword out of range", hiveOf(R"({"values": {"v": {"type": "Dword", "data": 4294967296}}})")},
      {"a negative Dword", hiveOf(R"({"values": {"v": {"type": "Dword", "data": -1}}})")},
      {"a Dword as text", hiveOf(R"({"values": {"v": {"type": "Dword", "data": "1"}}})")},
      {"odd hexadecimal", hiveOf(R"({"values": {"v": {"type": "Binary", "data": "abc"}}})")},
      {"not hexadecimal", hiveOf(R"({"values": {"v": {"type": "Binary", "data": "zz"}}})")},
      {"names that differ in case", hiveOf(R"({"subkeys": {"A": {}, "a": {}}})")},
      {"value names that differ in case",
       hiveOf(R"({"values": {"v": {"type": "Dword", "data": 1}, "V": {"type": "Dword", "data": 2}}})")},
      {"a key name with a backslash", hiveOf(R"({"subkeys": {"A\\B": {}}})")},
      {"an empty key name", hiveOf(R"({"subkeys": {"": {}}})")},
      {"the same name twice", hiveOf(R"({"subkeys": {"A": {}, "A": {}}})")},
  };
  // A second, valid hive under another root, checked inside the loop, to show a damaged file
  // affects only its own root.
  ASSERT_EQ(reg::CreateKey(Root::kLocalMachine, "Intact"), reg::kOk);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is overwritten for each case, so every case starts from that text alone.
    testenv::WriteFile(file, c.text);
    Value v;
    EXPECT_EQ(reg::GetValue(Root::kCurrentUser, "A", "v", v), reg::kDamagedHive);
    EXPECT_NE(reg::LastError().find(file), std::string::npos) << reg::LastError();
    EXPECT_EQ(reg::CreateKey(Root::kCurrentUser, "New"), reg::kDamagedHive);
    EXPECT_EQ(reg::DeleteKey(Root::kCurrentUser, "A"), reg::kDamagedHive);
    // Reads and writes were both refused without repairing or rewriting the file, so its bytes are
    // unchanged.
    EXPECT_EQ(testenv::ReadFile(file), c.text);
    // Other roots are unaffected.
    EXPECT_EQ(reg::OpenKey(Root::kLocalMachine, "Intact"), reg::kOk);
  }
  // Nesting past the deepest key path is refused, not followed.
  std::string deep;
  // The loop runs kMaxKeyDepth + 1 times and each round opens one subkey "k", so the innermost
  // "{}" lies one level past the deepest allowed key; each round's two opening braces are closed
  // by one "}}".
  for (size_t i = 0; i <= reg::kMaxKeyDepth; ++i) deep += R"({"subkeys": {"k": )";
  deep += "{}";
  for (size_t i = 0; i <= reg::kMaxKeyDepth; ++i) deep += "}}";
  testenv::WriteFile(file, hiveOf(deep));
  EXPECT_EQ(reg::OpenKey(Root::kCurrentUser, "k"), reg::kDamagedHive);
}

TEST_F(RegistryTest, AHiveOverTheLimitIsNeitherReadNorMadeBigger) {
  const std::string file = reg::HiveFile(Root::kCurrentUser);
  ASSERT_EQ(reg::CreateKey(Root::kCurrentUser, "K"), reg::kOk);
  // resize_file pads with zero bytes, making the file one byte over the limit.
  std::filesystem::resize_file(file, reg::kMaxHiveBytes + 1);
  // It gives kTooLarge, not kDamagedHive, although the padded file is no longer valid JSON, so the
  // size is checked before the contents are parsed.
  EXPECT_EQ(reg::OpenKey(Root::kCurrentUser, "K"), reg::kTooLarge);
  EXPECT_NE(reg::LastError().find("over the limit"), std::string::npos) << reg::LastError();
  EXPECT_EQ(reg::CreateKey(Root::kCurrentUser, "L"), reg::kTooLarge);
  // The refused CreateKey neither truncated the file nor wrote to it.
  EXPECT_EQ(std::filesystem::file_size(file), reg::kMaxHiveBytes + 1);

  // A change that would take a hive near the limit past it is refused, and
  // the file stays as it was.
  const std::string nearLimit =
      R"({"hive": "HKEY_CURRENT_USER", "version": 1, "key": {"subkeys": {"K": {"values": )"
      R"({"v": {"type": "String", "data": ")" +
      std::string(reg::kMaxHiveBytes - 1000, 'x') + R"("}}}}}})";
  testenv::WriteFile(file, nearLimit);
  EXPECT_EQ(reg::SetValue(Root::kCurrentUser, "K", "w", Value::String(std::string(1500, 'y'))),
            reg::kTooLarge);
  EXPECT_NE(reg::LastError().find("nothing was written"), std::string::npos) << reg::LastError();
  EXPECT_EQ(testenv::ReadFile(file), nearLimit);
  // A Dword adds only a few bytes and still fits, so the refusal depends on the size after the
  // change, and the near-limit file itself is still accepted.
  EXPECT_EQ(reg::SetValue(Root::kCurrentUser, "K", "w", Value::Dword(1)), reg::kOk);
}

}  // namespace
