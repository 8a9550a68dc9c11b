#include "assistant/environment/registry_catalogue.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "assistant/core/diag_log.h"
#include "assistant/markup/markup_doc.h"
#include "platform/registry/registry.h"

namespace reg = platform::registry;

namespace {

constexpr size_t kMaxBinaryBytes = 256;
// Longest string value a check reads, with its terminating zero.
constexpr size_t kMaxStringBytes = 1024;

// Longest text an attribute may expand to. Placeholders whose values name
// further placeholders multiply at every step; past this the entry is
// refused rather than grown without end.
constexpr size_t kMaxExpandedBytes = 64 * 1024;

// Replaces every `from` in one pass; false when the result would grow past
// kMaxExpandedBytes.
bool ReplaceAll(std::string& text, std::string_view from, const std::string& to) {
  std::string out;
  size_t done = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, done)) {
    out.append(text, done, at - done).append(to);
    done = at + from.size();
    if (out.size() > kMaxExpandedBytes) return false;
  }
  if (done == 0) return true;
  out.append(text, done, std::string::npos);
  if (out.size() > kMaxExpandedBytes) return false;
  text = std::move(out);
  return true;
}

struct Component {
  std::string ocxName, ocxDis, ocxFull, path, ocxClsid, ocxClsidLib;
};

// The attribute with its placeholders replaced; nullopt when it grows too long.
std::optional<std::string> Expand(std::string text, const Component& c,
                                  const EnvironmentFacts& facts) {
  // The longer name first: "@ocxClsid" is the start of "@ocxClsidLib".
  bool ok = ReplaceAll(text, "@x64", facts.is64BitSystem ? "WOW6432Node\\" : "") &&
            ReplaceAll(text, "@path", c.path) && ReplaceAll(text, "@ocxName", c.ocxName) &&
            ReplaceAll(text, "@ocxDis", c.ocxDis) && ReplaceAll(text, "@ocxFull", c.ocxFull) &&
            ReplaceAll(text, "@ocxClsidLib", c.ocxClsidLib) &&
            ReplaceAll(text, "@ocxClsid", c.ocxClsid);
  if (!ok) return std::nullopt;
  return text;
}

// Only the four short names: an entry naming another root is not guessed at.
std::optional<reg::Root> RootOf(const std::string& name) {
  if (name == "HKCR") return reg::Root::kClassesRoot;
  if (name == "HKCU") return reg::Root::kCurrentUser;
  if (name == "HKLM") return reg::Root::kLocalMachine;
  if (name == "HKU") return reg::Root::kUsers;
  return std::nullopt;
}

reg::Value ValueOf(const RegistryValueEntry& e) {
  if (e.valueType == "Dword") return reg::Value::Dword(DwordOfText(e.valueData));
  if (e.valueType == "Binary") return reg::Value::Binary(BinaryOfText(e.valueData));
  return reg::Value::String(e.valueData);
}

std::string Folded(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The values of the keys a walk has looked at, each key read once: the hive
// is read afresh for every registry call, and a catalogue names the same
// keys again and again. A key the walk writes is read again.
class KeyCache {
 public:
  struct Key {
    bool exists = false;
    std::map<std::string, reg::Value> values;  // by folded name
  };
  const Key& Get(reg::Root root, const std::string& subkey) {
    auto id = std::make_pair(static_cast<int>(root), Folded(subkey));
    auto it = keys_.find(id);
    if (it != keys_.end()) return it->second;
    Key key;
    std::vector<std::pair<std::string, reg::Value>> values;
    key.exists = reg::EnumValues(root, subkey, values) == reg::kOk;
    for (auto& [name, value] : values) key.values.emplace(Folded(name), std::move(value));
    return keys_.emplace(id, std::move(key)).first->second;
  }
  void Forget(reg::Root root, const std::string& subkey) {
    keys_.erase(std::make_pair(static_cast<int>(root), Folded(subkey)));
  }

 private:
  std::map<std::pair<int, std::string>, Key> keys_;
};

// Whether the value held differs from the entry's ("Binary" never does).
bool Differs(const KeyCache::Key& key, const RegistryValueEntry& e) {
  if (e.valueType == "Binary") return false;
  auto it = key.values.find(Folded(e.valueName));
  bool found = it != key.values.end();
  const reg::Value& held = found ? it->second : reg::Value();
  if (e.valueType == "Dword") {
    uint32_t number = found && held.type() == reg::ValueType::kDword ? held.dword() : 0;
    return number != DwordOfText(e.valueData);
  }
  std::string text = found && held.type() == reg::ValueType::kString ? held.text() : std::string();
  if (text.size() > kMaxStringBytes - 1) text.resize(kMaxStringBytes - 1);
  return text != e.valueData;
}

enum class Mode { kCheck, kRepair };

void Walk(const std::string& hostPath, const EnvironmentFacts& facts, Mode mode,
          RegistryProblems& problems, RepairCounters& counters) {
  KeyCache cache;
  for (const RegistryValueEntry& e : ReadRegistryCatalogue(hostPath, facts)) {
    std::optional<reg::Root> root = RootOf(e.root);
    if (!root) {
      LogError("register.xml: an entry of no known root is skipped: \"" + e.root + "\" " + e.subkey,
               -1);
      continue;
    }
    const KeyCache::Key& key = cache.Get(*root, e.subkey);
    bool opened = key.exists;
    if (mode == Mode::kCheck) {
      if (opened && !Differs(key, e)) continue;
      if (e.ocxName == "configUrl")
        ++problems.sites;
      else if (e.ocxName == "configUac")
        ++problems.controls;
      else
        ++problems.components;
      continue;
    }
    if (!opened) {
      // A key made anew is not counted, whatever its write did.
      int rc = reg::CreateKey(*root, e.subkey);
      if (rc == reg::kOk) rc = reg::SetValue(*root, e.subkey, e.valueName, ValueOf(e));
      cache.Forget(*root, e.subkey);
      if (rc != reg::kOk) LogError("register.xml: " + e.subkey + ": " + reg::LastError(), rc);
      continue;
    }
    if (!Differs(key, e)) continue;
    // Every write is on the disk when SetValue returns (the hive is replaced
    // whole and flushed).
    int rc = reg::SetValue(*root, e.subkey, e.valueName, ValueOf(e));
    cache.Forget(*root, e.subkey);
    if (rc != reg::kOk) LogError("register.xml: " + e.subkey + ": " + reg::LastError(), rc);
    counters.Count(rc == reg::kOk);
  }
}

}  // namespace

std::vector<uint8_t> BinaryOfText(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < digits.size() && bytes.size() < kMaxBinaryBytes; i += 2) {
    int hi = nibble(digits[i]), lo = nibble(digits[i + 1]);
    if (hi < 0 || lo < 0) break;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

uint32_t DwordOfText(std::string_view text) {
  std::string s(text.substr(0, 64));
  return static_cast<uint32_t>(std::strtoll(s.c_str(), nullptr, 10));
}

std::vector<RegistryValueEntry> ReadRegistryCatalogue(const std::string& hostPath,
                                                      const EnvironmentFacts& facts) {
  std::vector<RegistryValueEntry> entries;
  CMarkupDoc doc;
  if (!doc.LoadFile(hostPath) || !doc.FindElement()) return entries;
  while (doc.FindChildElement()) {
    doc.EnterChild();
    Component c;
    c.ocxName = doc.AttributeValue("ocxName");
    c.ocxDis = doc.AttributeValue("ocxDis");
    c.ocxFull = doc.AttributeValue("ocxFull");
    c.path = doc.AttributeValue("path");
    if (c.path == "{sys}") c.path = SystemFolderPath(facts);
    c.ocxClsid = doc.AttributeValue("ocxClsid");
    c.ocxClsidLib = doc.AttributeValue("ocxClsidLib");
    while (doc.FindChildElement()) {
      doc.EnterChild();
      RegistryValueEntry e;
      e.ocxName = c.ocxName;
      bool whole = true;
      for (auto [name, into] : {std::pair<const char*, std::string*>{"root", &e.root},
                                {"subkey", &e.subkey},
                                {"valueName", &e.valueName},
                                {"valueType", &e.valueType},
                                {"valueData", &e.valueData}}) {
        std::optional<std::string> text = Expand(doc.AttributeValue(name), c, facts);
        if (!text) whole = false;
        else *into = std::move(*text);
      }
      if (whole)
        entries.push_back(std::move(e));
      else
        LogError("register.xml: an entry that expands past " + std::to_string(kMaxExpandedBytes) +
                     " bytes is skipped: " + c.ocxName.substr(0, 64),
                 -1);
      doc.ReturnToParent();
    }
    doc.ReturnToParent();
  }
  return entries;
}

RegistryProblems CheckRegistryValues(const std::string& hostPath, const EnvironmentFacts& facts) {
  RegistryProblems problems;
  RepairCounters unused;
  Walk(hostPath, facts, Mode::kCheck, problems, unused);
  return problems;
}

void RepairRegistryValues(const std::string& hostPath, const EnvironmentFacts& facts,
                          RepairCounters& counters) {
  RegistryProblems unused;
  Walk(hostPath, facts, Mode::kRepair, unused, counters);
}
