// LoadFile: reading a catalogue file in whatever encoding it was saved in and
// bringing it into the suite's text, keeping to the characters that the
// ANSI code page (GBK) can hold, as every other text of the assistant does.
#include <algorithm>
#include <cctype>
#include <fstream>

#include "assistant/markup/markup_doc.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

// Catalogue files are small; anything this large is not one of ours.
constexpr size_t kMaxFileBytes = 64u << 20;
constexpr size_t kDeclarationWindow = 1024;

enum class Encoding { Ansi, Utf8, Utf16Le, Utf16Be, Latin1 };

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string TokenAfter(const std::string& text, size_t from) {
  while (from < text.size() &&
         (text[from] == ' ' || text[from] == '=' || text[from] == '"' || text[from] == '\''))
    ++from;
  size_t end = from;
  while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                               text[end] == '-' || text[end] == '_'))
    ++end;
  return text.substr(from, end - from);
}

// The encoding named by an XML declaration or an HTML meta element in the
// first bytes; empty when there is none.
std::string DeclaredEncoding(std::string_view bytes) {
  std::string head = Lower(bytes.substr(0, kDeclarationWindow));
  size_t decl = head.find("<?xml");
  if (decl != std::string::npos) {
    size_t end = head.find("?>", decl);
    size_t enc = head.find("encoding", decl);
    if (enc != std::string::npos && (end == std::string::npos || enc < end))
      return TokenAfter(head, enc + 8);
  }
  for (size_t meta = head.find("<meta"); meta != std::string::npos;
       meta = head.find("<meta", meta + 5)) {
    size_t end = head.find('>', meta);
    std::string tag = head.substr(meta, end == std::string::npos ? std::string::npos : end - meta);
    if (tag.find("http-equiv") == std::string::npos ||
        tag.find("content-type") == std::string::npos)
      continue;
    size_t charset = tag.find("charset=");
    if (charset != std::string::npos) return TokenAfter(tag, charset + 8);
  }
  return {};
}

bool HasMultiByteSequence(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}


// UTF-16 to UTF-8; a lone surrogate becomes '?', a U+0000 is dropped.
std::string FromUtf16(std::string_view bytes, bool bigEndian, bool& loss, bool& nulls) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](size_t i) {
    unsigned char a = static_cast<unsigned char>(bytes[i]),
                  b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<uint32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t u = unit(i);
    if (u == 0) {
      nulls = true;
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        platform::text::AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      loss = true;
      out.push_back('?');
      continue;
    }
    platform::text::AppendUtf8(out, u);
  }
  return out;
}

std::string FromLatin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) platform::text::AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

// Keeps a UTF-8 text to what GBK can represent: '?' for the rest, and for
// bytes that are not UTF-8 at all.
std::string KeepToAnsi(const std::string& utf8, bool& loss) {
  std::string gbk;
  if (platform::text::Utf8ToGbk(utf8, gbk)) return utf8;
  loss = true;
  return platform::text::FromGbk(platform::text::ToGbk(utf8));
}

}  // namespace

bool CMarkupDoc::LoadFile(const std::string& fileName) {
  report_.Clear();
  text_.clear();
  nodes_.clear();
  ResetPosition();

  std::ifstream in(platform::paths::HostPath(fileName), std::ios::binary);
  if (!in) {
    report_.Add("file_error", fileName);
    return false;
  }
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0 || static_cast<size_t>(size) > kMaxFileBytes) {
    report_.Add("file_error", "size " + std::to_string(size));
    return false;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0 && !in.read(bytes.data(), size)) {
    report_.Add("file_error", "read");
    return false;
  }
  report_.Add("read", std::to_string(bytes.size()) + " bytes");

  Encoding encoding = Encoding::Ansi;
  std::string_view body = bytes;
  if (body.starts_with("\xEF\xBB\xBF")) {
    encoding = Encoding::Utf8;
    body.remove_prefix(3);
    report_.Add("bom", "UTF-8");
  } else if (body.starts_with("\xFF\xFE")) {
    encoding = Encoding::Utf16Le;
    body.remove_prefix(2);
    report_.Add("bom", "UTF-16LE");
  } else if (body.starts_with("\xFE\xFF")) {
    encoding = Encoding::Utf16Be;
    body.remove_prefix(2);
    report_.Add("bom", "UTF-16BE");
    report_.Add("endian_swap");
  } else {
    std::string declared = DeclaredEncoding(body);
    if (declared == "utf-8" || declared == "utf8") {
      encoding = Encoding::Utf8;
    } else if (declared == "iso-8859-1" || declared == "latin1" || declared == "us-ascii" ||
               declared == "ascii") {
      encoding = Encoding::Latin1;
    } else if (!declared.empty() && declared.rfind("utf-16", 0) != 0) {
      encoding = Encoding::Ansi;  // GBK and its relatives, and anything we cannot convert
    } else if (HasMultiByteSequence(body) && platform::text::IsValidUtf8(body)) {
      // No usable declaration (or one saying UTF-16 on 8-bit text): test the bytes.
      encoding = Encoding::Utf8;
      report_.Add("utf8_detection");
    }
  }

  bool loss = false;
  bool nulls = false;
  std::string text;
  if (encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be) {
    if (body.size() % 2) report_.Add("truncation_error", "odd byte count");
    text = FromUtf16(body, encoding == Encoding::Utf16Be, loss, nulls);
  } else {
    std::string eight(body);
    size_t before = eight.size();
    eight.erase(std::remove(eight.begin(), eight.end(), '\0'), eight.end());
    nulls = eight.size() != before;
    if (encoding == Encoding::Ansi) {
      if (!platform::text::GbkToUtf8(eight, text)) {
        loss = true;
        text = platform::text::FromGbk(eight);
      }
    } else {
      text = encoding == Encoding::Latin1 ? FromLatin1(eight) : std::move(eight);
    }
  }
  if (encoding != Encoding::Ansi) {
    text = KeepToAnsi(text, loss);
    report_.Add("converted_to", "GBK");
  }
  if (loss) report_.Add("conversion_loss");
  if (nulls) report_.Add("nulls_removed");

  text_ = std::move(text);
  Parse();
  return true;
}
