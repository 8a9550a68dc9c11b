/*
 * Reads and edits INI-style profile files whose bytes are GBK, while callers pass UTF-8. Each call
 * converts section and key to GBK and splits the file into Line records with byte offsets. It then
 * finds the first header naming the section and the first matching key in it, both compared by
 * EqualNoCase. Edits go through Modify, which rebuilds the whole file text and hands it to
 * files::ReplaceFile while holding WriteMutex.
 */
#include "platform/profile.h"

#include <cerrno>
#include <mutex>
#include <optional>

#include "platform/files.h"
#include "platform/text.h"

namespace platform::profile {
namespace {

// Writers in one process queue here; the rename makes each write atomic for
// readers in every process.
std::mutex& WriteMutex() {
  static std::mutex m;
  return m;
}


std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// ASCII case folding only: GBK trail bytes can fall in the ASCII letter
// range, so the fold walks characters, not bytes.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    // A byte in 0x81–0xFE with a byte after it starts a GBK pair that is compared byte for byte,
    // so a trail byte such as 'A' is never folded to 'a'.
    if (x >= 0x81 && x <= 0xFE && i + 1 < a.size()) {
      if (x != y || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct Line {
  size_t begin;  // offset of the line in the file
  size_t end;    // offset past its line end
  std::string_view text;  // without the line end
};

// Each record's text views into `data`, which must outlive the lines. A last line without '\n'
// still gets a record ending at data.size(), and empty data gives no lines.
std::vector<Line> SplitLines(const std::string& data) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t nl = data.find('\n', pos);
    size_t end = nl == std::string::npos ? data.size() : nl + 1;
    size_t textEnd = nl == std::string::npos ? data.size() : nl;
    if (textEnd > pos && data[textEnd - 1] == '\r') --textEnd;
    lines.push_back({pos, end, std::string_view(data).substr(pos, textEnd - pos)});
    pos = end;
  }
  return lines;
}

std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  // Text after the first ']' is ignored: "[net] ; note" names "net".
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

bool SplitKeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
  // The first '=' splits the line, so the value may itself contain '='.
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return true;
}

// Where a section's lines are: index of its header and one past its last line.
struct SectionSpan {
  size_t header;
  size_t end;
};

std::optional<SectionSpan> FindSection(const std::vector<Line>& lines, std::string_view name) {
  for (size_t i = 0; i < lines.size(); ++i) {
    auto s = SectionName(lines[i].text);
    if (!s || !EqualNoCase(*s, name)) continue;
    // The span runs to the next header or the end of the file; a later header with the same name
    // is never reached.
    size_t j = i + 1;
    while (j < lines.size() && !SectionName(lines[j].text)) ++j;
    return SectionSpan{i, j};
  }
  return std::nullopt;
}

std::optional<size_t> FindKey(const std::vector<Line>& lines, const SectionSpan& span,
                              std::string_view key) {
  for (size_t i = span.header + 1; i < span.end; ++i) {
    std::string_view k, v;
    if (SplitKeyValue(lines[i].text, k, v) && EqualNoCase(k, key)) return i;
  }
  return std::nullopt;
}


// Applies a change to the file's bytes: `value` empty optional removes the key.
bool Modify(const std::string& hostFile, std::string_view section, std::string_view key,
            std::optional<std::string_view> value) {
  std::string gSection, gKey, gValue;
  if (!text::Utf8ToGbk(section, gSection) || !text::Utf8ToGbk(key, gKey)) return false;
  if (value && !text::Utf8ToGbk(*value, gValue)) return false;
  if (Trim(gSection).empty() || Trim(gKey).empty()) return false;
  // These characters would end the header, split the key or break the line when written back, so
  // the call refuses them before touching the file.
  if (gSection.find_first_of("]\r\n") != std::string::npos ||
      gKey.find_first_of("=\r\n") != std::string::npos ||
      gValue.find_first_of("\r\n") != std::string::npos)
    return false;

  // The lock spans the read as well as the write, so two writers in this process cannot both edit
  // the same old contents.
  std::lock_guard<std::mutex> lock(WriteMutex());
  std::string data;
  // A missing file (ENOENT) counts as empty, so the first write creates it.
  if (!files::ReadFile(hostFile, data) && errno != ENOENT) return false;
  auto lines = SplitLines(data);
  auto span = FindSection(lines, Trim(gSection));
  std::string newLine = value ? std::string(Trim(gKey)) + "=" + gValue + "\r\n" : std::string();
  std::string out;
  if (!span) {
    // Deleting from a missing section changes nothing and reports success without writing.
    if (!value) return true;
    out = data;
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    out.append("[").append(Trim(gSection)).append("]\r\n").append(newLine);
  } else {
    auto at = FindKey(lines, *span, Trim(gKey));
    if (at) {
      // The key keeps the spelling it has in the file; only the value changes.
      std::string_view fileKey, oldValue;
      SplitKeyValue(lines[*at].text, fileKey, oldValue);
      if (value) newLine = std::string(fileKey) + "=" + gValue + "\r\n";
      // For a delete, newLine is empty, so the whole line, line end included, disappears.
      out = data.substr(0, lines[*at].begin) + newLine + data.substr(lines[*at].end);
    } else {
      if (!value) return true;
      // After the section's last non-blank line.
      size_t last = span->header;
      for (size_t i = span->header + 1; i < span->end; ++i)
        if (!Trim(lines[i].text).empty()) last = i;
      // Example: in "[a]\r\nx=1\r\n\r\n[b]\r\n" a new y=2 goes right after "x=1\r\n", which keeps
      // the blank line before [b].
      size_t insertAt = lines[last].end;
      std::string before = data.substr(0, insertAt);
      // When that last line has no line end, one is added so the new entry starts on its own line.
      if (!before.empty() && before.back() != '\n') before += "\r\n";
      out = before + newLine + data.substr(insertAt);
    }
  }
  return files::ReplaceFile(hostFile, out);
}

}  // namespace

std::string ReadString(const std::string& hostFile, std::string_view section,
                       std::string_view key, std::string_view def, size_t maxBytes) {
  std::string gSection, gKey;
  // A missing file, section or key, or a failed conversion, returns `def`; a key present with an
  // empty value returns an empty string.
  if (!text::Utf8ToGbk(section, gSection) || !text::Utf8ToGbk(key, gKey)) return std::string(def);
  std::string data;
  if (!files::ReadFile(hostFile, data)) return std::string(def);
  auto lines = SplitLines(data);
  auto span = FindSection(lines, Trim(gSection));
  if (!span) return std::string(def);
  auto at = FindKey(lines, *span, Trim(gKey));
  if (!at) return std::string(def);
  std::string_view k, v;
  SplitKeyValue(lines[*at].text, k, v);
  // A nonzero maxBytes cuts the GBK value to the length text::GbkPrefixLength gives before
  // conversion; 0 leaves it whole.
  if (maxBytes > 0) v = v.substr(0, text::GbkPrefixLength(v, maxBytes));
  std::string utf8;
  if (!text::GbkToUtf8(v, utf8)) return std::string(def);
  return utf8;
}

bool WriteString(const std::string& hostFile, std::string_view section, std::string_view key,
                 std::string_view value) {
  return Modify(hostFile, section, key, value);
}

bool DeleteKey(const std::string& hostFile, std::string_view section, std::string_view key) {
  return Modify(hostFile, section, key, std::nullopt);
}

std::vector<std::pair<std::string, std::string>> ReadSection(const std::string& hostFile,
                                                             std::string_view section) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string gSection, data;
  if (!text::Utf8ToGbk(section, gSection) || !files::ReadFile(hostFile, data)) return out;
  auto lines = SplitLines(data);
  auto span = FindSection(lines, Trim(gSection));
  if (!span) return out;
  for (size_t i = span->header + 1; i < span->end; ++i) {
    std::string_view k, v;
    // Lines without '=' or with an empty key are skipped; duplicate keys each appear, in file
    // order.
    if (!SplitKeyValue(lines[i].text, k, v) || k.empty()) continue;
    out.emplace_back(text::FromGbk(k), text::FromGbk(v));
  }
  return out;
}

}  // namespace platform::profile
