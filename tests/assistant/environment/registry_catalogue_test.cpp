// register.xml over a table of entries, each against a prepared registry, in
// check mode (problems by kind) and repair mode (what was written and what
// was counted); the placeholders and the binary text forms.
#include "assistant/environment/registry_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/support/test_env.h"

namespace reg = platform::registry;

namespace {

// The subkey every case prepares and every generated catalogue names, so the check and the repair
// look exactly where the setup wrote.
constexpr char kKey[] = "Software\\EnvTest";

// Deletes the hive file behind each of the four roots, so every pass of every case starts from an
// empty registry; a file that does not exist yet is no error for std::filesystem::remove.
void ClearRegistry() {
  for (reg::Root r : {reg::Root::kClassesRoot, reg::Root::kCurrentUser, reg::Root::kLocalMachine,
                      reg::Root::kUsers})
    std::filesystem::remove(reg::HiveFile(r));
}

// A catalogue of one component with one value entry.
std::string Catalogue(const std::string& ocxName, const std::string& root,
                      const std::string& subkey, const std::string& type, const std::string& data,
                      const std::string& valueName = "Value") {
  // Every call overwrites the same register.xml, so only the latest catalogue is read. The
  // arguments are pasted into the attributes without escaping, so they must hold no quote,
  // ampersand or angle bracket. The component's path and ocxClsid stay empty.
  std::string path = testenv::Root() + "/register.xml";
  testenv::WriteFile(path, "<?xml version=\"1.0\"?><register version=\"1\"><c ocxName=\"" +
                               ocxName + "\" path=\"\" ocxClsid=\"\"><v root=\"" + root +
                               "\" subkey=\"" + subkey + "\" valueName=\"" + valueName +
                               "\" valueType=\"" + type + "\" valueData=\"" + data +
                               "\"/></c></register>");
  return path;
}

// Any status other than kOk, such as a missing key or a missing value, gives nullopt. Callers can
// then test presence and content separately.
std::optional<reg::Value> Held(reg::Root root, const std::string& key, const std::string& name) {
  reg::Value v;
  if (reg::GetValue(root, key, name, v) != reg::kOk) return std::nullopt;
  return v;
}

// One row of the table: the catalogue's component name, root text, type and data; the registry
// before; and what each mode should report. In the rows, entries of configUac count as controls,
// entries of configUrl as sites, and those of Ctl as components.
struct Case {
  const char* what;
  const char* ocxName;
  const char* root;
  const char* type;
  const char* data;
  // The registry before: no key, the key without the value, or a value.
  enum { kNoKey, kKeyOnly, kValue } before;
  // Read only for kValue rows. The other rows leave it empty, and *c.held is never taken for them.
  std::optional<reg::Value> held;
  long sites, controls, components;  // check mode
  int attempts, successes;           // repair mode
  std::optional<reg::Value> after;   // the value after the repair
};

// Each row runs twice, first as a check and then as a repair, and the registry is cleared before
// each pass.
TEST(RegistryCatalogue, EntriesInCheckAndRepairMode) {
  using V = reg::Value;
  // Worked rows: with the key present and the value absent, a wanted dword 0 raises no problem and
  // nothing is written, but a wanted 2 is one site problem and one counted write. A key that is
  // missing altogether is one problem, and the repair writes the value without counting an
  // attempt. An existing binary is left alone even though its bytes differ from 0102. The long
  // root name parses for the setup, yet the entry raises nothing and writes nothing.
  const Case cases[] = {
      {"dword differs", "configUac", "HKCU", "Dword", "1", Case::kValue, V::Dword(0), 0, 1, 0, 1, 1,
       V::Dword(1)},
      {"dword equal", "configUac", "HKCU", "Dword", "1", Case::kValue, V::Dword(1), 0, 0, 0, 0, 0,
       V::Dword(1)},
      {"missing dword reads 0",
       "configUrl",
       "HKLM",
       "Dword",
       "0",
       Case::kKeyOnly,
       {},
       0,
       0,
       0,
       0,
       0,
       std::nullopt},
      {"missing dword is not 2",
       "configUrl",
       "HKLM",
       "Dword",
       "2",
       Case::kKeyOnly,
       {},
       1,
       0,
       0,
       1,
       1,
       V::Dword(2)},
      {"string differs", "configUrl", "HKCU", "String", "127.0.0.1", Case::kValue, V::String("x"),
       1, 0, 0, 1, 1, V::String("127.0.0.1")},
      {"string equal", "MakeSealV6", "HKCR", "String", "a b", Case::kValue, V::String("a b"), 0, 0,
       0, 0, 0, V::String("a b")},
      {"other type names are strings", "MakeSealV6", "HKU", "REG_SZ", "t", Case::kValue,
       V::String("t"), 0, 0, 0, 0, 0, V::String("t")},
      {"string where a dword is wanted", "Ctl", "HKCU", "Dword", "1", Case::kValue, V::String("1"),
       0, 0, 1, 1, 1, V::Dword(1)},
      {"missing key: made, not counted",
       "Ctl",
       "HKCR",
       "String",
       "lib.dll",
       Case::kNoKey,
       {},
       0,
       0,
       1,
       0,
       0,
       V::String("lib.dll")},
      {"missing key of a dword",
       "configUac",
       "HKCU",
       "Dword",
       "4294967295",
       Case::kNoKey,
       {},
       0,
       1,
       0,
       0,
       0,
       V::Dword(0xFFFFFFFF)},
      {"binary never compared", "Ctl", "HKLM", "Binary", "0102", Case::kValue, V::Binary({9, 9}), 0,
       0, 0, 0, 0, V::Binary({9, 9})},
      {"binary of a missing key",
       "Ctl",
       "HKLM",
       "Binary",
       "0A 1b FF",
       Case::kNoKey,
       {},
       0,
       0,
       1,
       0,
       0,
       V::Binary({0x0A, 0x1B, 0xFF})},
      {"no known root: skipped",
       "configUac",
       "HKEY_CURRENT_USER",
       "Dword",
       "1",
       Case::kNoKey,
       {},
       0,
       0,
       0,
       0,
       0,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool repair : {false, true}) {
      ClearRegistry();
      // Every root text in the table must parse here, including HKEY_CURRENT_USER, which the
      // catalogue itself skips.
      std::optional<reg::Root> root = reg::ParseRoot(c.root);
      ASSERT_TRUE(root);
      // Both kKeyOnly and kValue need the key; only kValue also stores a value.
      if (c.before != Case::kNoKey) {
        ASSERT_EQ(reg::CreateKey(*root, kKey), reg::kOk);
      }
      if (c.before == Case::kValue) {
        // The name "Value" matches Catalogue's default valueName, so the entry points at this
        // value.
        ASSERT_EQ(reg::SetValue(*root, kKey, "Value", *c.held), reg::kOk);
      }
      std::string file = Catalogue(c.ocxName, c.root, kKey, c.type, c.data);
      if (!repair) {
        RegistryProblems p = CheckRegistryValues(file, EnvironmentFacts{});
        EXPECT_EQ(p.sites, c.sites);
        EXPECT_EQ(p.controls, c.controls);
        EXPECT_EQ(p.components, c.components);
        // A check writes nothing.
        EXPECT_EQ(Held(*root, kKey, "Value").has_value(), c.before == Case::kValue);
        continue;
      }
      RepairCounters counters;
      RepairRegistryValues(file, EnvironmentFacts{}, counters);
      EXPECT_EQ(counters.attempts, c.attempts);
      EXPECT_EQ(counters.successes, c.successes);
      std::optional<reg::Value> after = Held(*root, kKey, "Value");
      // Presence is compared first, and content only when both sides exist, because the nullopt
      // rows expect nothing to be written.
      EXPECT_EQ(after.has_value(), c.after.has_value());
      if (after && c.after) {
        EXPECT_TRUE(*after == *c.after);
      }
      // A repaired entry checks fine afterwards (a skipped one was never a problem).
      RegistryProblems p = CheckRegistryValues(file, EnvironmentFacts{});
      EXPECT_EQ(p.sites + p.controls + p.components, 0);
    }
  }
}

// The root element here is r, not register, and the entry is still read. The doubled @ocxName
// becomes NN, so every occurrence of a placeholder is replaced, not just the first.
TEST(RegistryCatalogue, PlaceholdersAreReplacedEverywhere) {
  std::string path = testenv::Root() + "/register.xml";
  testenv::WriteFile(path,
                     "<r version=\"1\"><c ocxName=\"N\" ocxDis=\"D\" ocxFull=\"F\" path=\"{sys}\" "
                     "ocxClsid=\"{C}\" ocxClsidLib=\"{L}\">"
                     "<v root=\"HKCR\" subkey=\"Software\\@x64CLSID\\@ocxClsid\\@ocxClsidLib\" "
                     "valueName=\"@ocxName\" valueType=\"String\" "
                     "valueData=\"@path\\@ocxFull;@ocxDis;@ocxName@ocxName\"/>"
                     "</c></r>");
  struct Case {
    EnvironmentFacts facts;
    const char* subkey;
    const char* data;
  };
  // The flags of EnvironmentFacts are given by position. Setting the first one inserts WOW6432Node
  // before CLSID. Setting the second as well turns {sys} into SysWOW64 instead of System32.
  const Case cases[] = {
      {{false, false}, "Software\\CLSID\\{C}\\{L}", "C:\\Windows\\System32\\F;D;NN"},
      {{true, false}, "Software\\WOW6432Node\\CLSID\\{C}\\{L}", "C:\\Windows\\System32\\F;D;NN"},
      {{true, true}, "Software\\WOW6432Node\\CLSID\\{C}\\{L}", "C:\\Windows\\SysWOW64\\F;D;NN"},
  };
  for (const Case& c : cases) {
    std::vector<RegistryValueEntry> entries = ReadRegistryCatalogue(path, c.facts);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].subkey, c.subkey);
    EXPECT_EQ(entries[0].valueName, "N");
    EXPECT_EQ(entries[0].valueData, c.data);
    EXPECT_EQ(entries[0].ocxName, "N");
  }
}

// Placeholders whose values name further placeholders multiply at every
// step: a few hundred bytes of catalogue would expand to gigabytes. Such an
// entry is skipped; the others stay.
TEST(RegistryCatalogue, AnExpansionThatKeepsGrowingIsSkipped) {
  // Concatenates n copies of s. For example, times("x", 3) is "xxx".
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Each attribute repeats a reference to the next one k times, and ocxClsid ends the chain with k
  // x's. @path therefore grows as 40 → 40² → … → 40⁶ = 4,096,000,000 bytes, while @ocxClsid stays
  // at 40.
  const int k = 40;  // k^6 bytes fully expanded: about 4 GB
  std::string path = testenv::Root() + "/register.xml";
  testenv::WriteFile(path, "<r version=\"1\"><c ocxName=\"" + times("@ocxDis", k) +
                               "\" ocxDis=\"" + times("@ocxFull", k) + "\" ocxFull=\"" +
                               times("@ocxClsidLib", k) + "\" ocxClsidLib=\"" +
                               times("@ocxClsid", k) + "\" ocxClsid=\"" + times("x", k) +
                               "\" path=\"" + times("@ocxName", k) + "\">"
                               "<v root=\"HKCU\" subkey=\"Software\\Big\" valueName=\"V\" "
                               "valueType=\"String\" valueData=\"@path\"/>"
                               "<v root=\"HKCU\" subkey=\"Software\\Small\" valueName=\"V\" "
                               "valueType=\"String\" valueData=\"@ocxClsid\"/>"
                               "</c></r>");
  std::vector<RegistryValueEntry> entries = ReadRegistryCatalogue(path, {});
  // Only the Small entry survives. Skipping Big does not drop the component's other entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].subkey, "Software\\Small");
  EXPECT_EQ(entries[0].valueData, times("x", k));
}

TEST(RegistryCatalogue, MissingOrBrokenCatalogueHasNoEntries) {
  // A file that does not exist yields an empty list instead of an error.
  EXPECT_TRUE(ReadRegistryCatalogue(testenv::Root() + "/none.xml", {}).empty());
  testenv::WriteFile(testenv::Root() + "/empty.xml", "");
  // An empty file is a broken catalogue. Checking it counts no problem at all.
  RegistryProblems p = CheckRegistryValues(testenv::Root() + "/empty.xml", {});
  EXPECT_EQ(p.sites + p.controls + p.components, 0);
}

TEST(RegistryCatalogue, BinaryAndDwordTexts) {
  struct Case {
    std::string text;
    std::vector<uint8_t> bytes;
  };
  // Hex digit pairs in either case are read, and spaces between pairs are skipped. 600 'a'
  // characters make 300 pairs, which are cut to the first 256.
  const Case cases[] = {
      {"0a 1B ff", {0x0A, 0x1B, 0xFF}},
      {"0A1bFF", {0x0A, 0x1B, 0xFF}},
      {"01 02x0304", {0x01, 0x02}},  // stops at the first other character
      {"123", {0x12}},               // a lone last digit is no byte
      {"", {}},
      {std::string(600, 'a'), std::vector<uint8_t>(256, 0xAA)},  // 256 bytes at most
  };
  for (const Case& c : cases) EXPECT_EQ(BinaryOfText(c.text), c.bytes) << c.text;
  // Leading decimal digits are read: "-1" wraps to 0xFFFFFFFF, "12ab" stops at the 'a' to give 12,
  // and text without digits gives 0.
  EXPECT_EQ(DwordOfText("1"), 1u);
  EXPECT_EQ(DwordOfText("-1"), 0xFFFFFFFFu);
  EXPECT_EQ(DwordOfText("12ab"), 12u);
  EXPECT_EQ(DwordOfText("abc"), 0u);
}

}  // namespace
