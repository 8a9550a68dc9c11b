// One pass over the text: tags are found with memchr, every element gets its
// node with offsets and links, so that navigation never scans the text again.
#include <cstdint>
#include <cstring>

#include "assistant/markup/markup_index.h"

namespace {

// Byte classes used while scanning a start tag.
enum : unsigned char { kPlain = 0, kClose = 1, kQuote = 2, kOpen = 3 };

struct ByteTables {
  unsigned char tag[256] = {};
  bool nameEnd[256] = {};
  bool space[256] = {};
  constexpr ByteTables() {
    tag[static_cast<unsigned char>('>')] = kClose;
    tag[static_cast<unsigned char>('"')] = kQuote;
    tag[static_cast<unsigned char>('\'')] = kQuote;
    tag[static_cast<unsigned char>('<')] = kOpen;
    for (unsigned char c : {' ', '\t', '\r', '\n'}) {
      space[c] = true;
      nameEnd[c] = true;
    }
    for (unsigned char c : {'/', '>', '<', '=', '"', '\''}) nameEnd[c] = true;
    nameEnd[0] = true;
  }
};
constexpr ByteTables kBytes;

bool CanStartName(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

constexpr size_t kMaxEndTagSearch = 256;

struct Frame {
  int32_t node;
  int32_t lastChild;
};

class Parser {
 public:
  Parser(std::string_view text, std::vector<MarkupNode>& nodes, MarkupReport& report)
      : s_(text.data()), n_(text.size()), nodes_(nodes), report_(report) {}

  void Run() {
    nodes_.clear();
    nodes_.reserve(n_ / 48 + 2);
    MarkupNode document;
    document.length = static_cast<uint32_t>(n_);
    nodes_.push_back(document);
    stack_.reserve(32);
    stack_.push_back({0, 0});

    size_t pos = 0;
    while (pos < n_) {
      const char* lt = static_cast<const char*>(std::memchr(s_ + pos, '<', n_ - pos));
      if (!lt) break;
      size_t p = static_cast<size_t>(lt - s_);
      if (p + 1 >= n_) {
        Error("unterminated_tag_syntax", p);
        break;
      }
      unsigned char c = static_cast<unsigned char>(s_[p + 1]);
      bool ok;
      if (c == '/')
        ok = EndTag(p, pos);
      else if (c == '?')
        ok = Special(p, 2, "?>", "unterminated_tag_syntax", pos);
      else if (c == '!')
        ok = Exclamation(p, pos);
      else if (CanStartName(c))
        ok = StartTag(p, pos);
      else {
        // A '<' that opens no tag is taken as text.
        if (firstTag_) report_.Add("first_tag_syntax", p);
        firstTag_ = false;
        pos = p + 1;
        continue;
      }
      firstTag_ = false;
      if (!ok) break;
    }

    while (stack_.size() > 1) {
      report_.Add("unended_start_tag", nodes_[stack_.back().node].start);
      CloseUnended(n_);
    }
    if (nodes_.size() == 1) report_.Add("no_root_element");
  }

 private:
  void Error(const char* entry, size_t at) {
    if (firstTag_) report_.Add("first_tag_syntax", at);
    report_.Add(entry, at);
  }

  // Searches for a terminator. Once a terminator is known to be missing from
  // some point on, later searches past that point fail at once, so a text
  // full of unterminated comments costs one scan, not one scan per comment.
  size_t Find(size_t from, const char* token) {
    size_t& missingFrom = missingFrom_[Slot(token)];
    if (from >= missingFrom || from > n_) return std::string_view::npos;
    size_t found = std::string_view(s_, n_).find(token, from);
    if (found == std::string_view::npos) missingFrom = from;
    return found;
  }

  static int Slot(const char* token) {
    switch (token[0]) {
      case '-':
        return 0;
      case ']':
        return 1;
      case '?':
        return 2;
      default:
        return 3;
    }
  }

  // Processing instructions: "<?" ... "?>". One that is never closed (a
  // declaration ending in ">" instead of "?>") is reported and the scan goes
  // on after its opening, as for comments, so the elements after it are kept.
  bool Special(size_t p, size_t skip, const char* terminator, const char* entry, size_t& pos) {
    size_t end = Find(p + skip, terminator);
    if (end == std::string_view::npos) {
      Error(entry, p);
      pos = p + skip;
      return true;
    }
    pos = end + std::strlen(terminator);
    return true;
  }

  bool Exclamation(size_t p, size_t& pos) {
    std::string_view rest(s_ + p, n_ - p);
    if (rest.starts_with("<!--")) {
      size_t end = Find(p + 4, "-->");
      if (end == std::string_view::npos) {
        Error("comment_tag_syntax", p);
        pos = p + 4;
        return true;
      }
      pos = end + 3;
      return true;
    }
    if (rest.starts_with("<![CDATA[")) {
      size_t end = Find(p + 9, "]]>");
      if (end == std::string_view::npos) {
        Error("cdata_section_syntax", p);
        pos = p + 9;
        return true;
      }
      pos = end + 3;
      return true;
    }
    if (rest.starts_with("<!DOCTYPE") || rest.starts_with("<!doctype")) {
      if (p >= doctypeOpenFrom_) {
        Error("doctype_tag_syntax", p);
        pos = p + 2;
        return true;
      }
      // The internal subset in brackets may hold '>' of its own.
      int depth = 0;
      char quote = 0;
      for (size_t i = p + 9; i < n_; ++i) {
        char c = s_[i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '[') {
          ++depth;
        } else if (c == ']') {
          if (depth > 0) --depth;
        } else if (c == '>' && depth == 0) {
          pos = i + 1;
          return true;
        }
      }
      Error("doctype_tag_syntax", p);
      doctypeOpenFrom_ = p;
      pos = p + 2;
      return true;
    }
    Error("exclamation_tag_syntax", p);
    size_t gt = Find(p + 2, ">");
    pos = gt != std::string_view::npos ? gt + 1 : p + 2;
    return true;
  }

  bool StartTag(size_t p, size_t& pos) {
    size_t q = p + 1;
    while (q < n_ && !kBytes.nameEnd[static_cast<unsigned char>(s_[q])]) ++q;
    size_t nameLength = q - p - 1;
    // Find the '>' that ends the tag, stepping over quoted values.
    for (;;) {
      while (q < n_ && kBytes.tag[static_cast<unsigned char>(s_[q])] == kPlain) ++q;
      if (q >= n_) {
        Error("unterminated_tag_syntax", p);
        return false;
      }
      unsigned char kind = kBytes.tag[static_cast<unsigned char>(s_[q])];
      if (kind == kClose) break;
      if (kind == kOpen) {
        // Another tag begins before this one ended: drop this one.
        Error("unterminated_tag_syntax", p);
        pos = q;
        return true;
      }
      const char* close = static_cast<const char*>(std::memchr(s_ + q + 1, s_[q], n_ - q - 1));
      if (!close) {
        // A quote never closed: the tag ends at the next '>', so one broken
        // value does not hide the rest of the document.
        Error("unterminated_tag_syntax", p);
        const char* gt = static_cast<const char*>(std::memchr(s_ + q + 1, '>', n_ - q - 1));
        if (!gt) return false;
        q = static_cast<size_t>(gt - s_);
        break;
      }
      q = static_cast<size_t>(close - s_) + 1;
    }
    size_t tagEnd = q + 1;
    bool empty = s_[q - 1] == '/' && q - 1 > p + nameLength;

    int32_t index = static_cast<int32_t>(nodes_.size());
    Frame& parent = stack_.back();
    MarkupNode node;
    node.start = static_cast<uint32_t>(p);
    node.startTagLength = static_cast<uint32_t>(tagEnd - p);
    node.nameLength = static_cast<uint32_t>(nameLength);
    node.parent = parent.node;
    if (parent.lastChild)
      nodes_[parent.lastChild].nextSibling = index;
    else
      nodes_[parent.node].firstChild = index;
    if (parent.node == 0 && parent.lastChild) report_.Add("root_has_sibling", p);
    parent.lastChild = index;
    if (empty) node.length = node.startTagLength;
    nodes_.push_back(node);
    if (!empty) stack_.push_back({index, 0});
    pos = tagEnd;
    return true;
  }

  bool EndTag(size_t p, size_t& pos) {
    const char* gt = static_cast<const char*>(std::memchr(s_ + p + 2, '>', n_ - p - 2));
    if (!gt) {
      Error("unterminated_tag_syntax", p);
      return false;
    }
    size_t tagEnd = static_cast<size_t>(gt - s_) + 1;
    size_t nameEnd = p + 2;
    while (nameEnd < tagEnd - 1 && !kBytes.space[static_cast<unsigned char>(s_[nameEnd])])
      ++nameEnd;
    std::string_view name(s_ + p + 2, nameEnd - p - 2);
    pos = tagEnd;

    // The match is looked for among the innermost open elements only, which
    // keeps a deeply nested text full of stray end tags linear.
    size_t match = 0;
    size_t lowest = stack_.size() > kMaxEndTagSearch ? stack_.size() - kMaxEndTagSearch : 1;
    for (size_t i = stack_.size() - 1; i >= lowest; --i) {
      const MarkupNode& open = nodes_[stack_[i].node];
      if (open.nameLength == name.size() &&
          std::memcmp(s_ + open.start + 1, name.data(), name.size()) == 0) {
        match = i;
        break;
      }
    }
    if (match == 0) {
      if (firstTag_) report_.Add("first_tag_syntax", p);
      report_.Add("lone_end_tag", p);
      return true;
    }
    while (stack_.size() - 1 > match) {
      report_.Add("unended_start_tag", nodes_[stack_.back().node].start);
      CloseUnended(p);
    }
    MarkupNode& node = nodes_[stack_.back().node];
    node.length = static_cast<uint32_t>(tagEnd - node.start);
    node.endTagLength = static_cast<uint32_t>(tagEnd - p);
    stack_.pop_back();
    return true;
  }

  // The innermost open element ends where the text or its parent ends.
  void CloseUnended(size_t at) {
    MarkupNode& node = nodes_[stack_.back().node];
    node.length = static_cast<uint32_t>(at - node.start);
    node.endTagLength = 0;
    stack_.pop_back();
  }

  const char* s_;
  size_t n_;
  std::vector<MarkupNode>& nodes_;
  MarkupReport& report_;
  std::vector<Frame> stack_;
  bool firstTag_ = true;
  size_t missingFrom_[4] = {SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX};
  size_t doctypeOpenFrom_ = SIZE_MAX;
};

}  // namespace

void BuildMarkupIndex(std::string_view text, std::vector<MarkupNode>& nodes, MarkupReport& report) {
  Parser(text, nodes, report).Run();
}
