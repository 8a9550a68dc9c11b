/*
 * Holds one document's text and its node index. Parse rebuilds the index after any input.
 * FindElement, FindChildElement, EnterChild and ReturnToParent move a three-index cursor (parent,
 * current, child) through the nodes' sibling and parent links. The readers take name, text and
 * attributes from byte offsets into the kept text. Node 0 stands for the document, and index 0 in
 * the cursor means none. Attribute values are entity-decoded on each read; element text is
 * returned raw.
 */
#include "assistant/markup/markup_doc.h"

#include <cstring>

#include "platform/text.h"

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}


// Decodes one entity at the start of `s` ("&amp;", "&#20013;", "&#x4E2D;").
// Returns the bytes consumed, 0 when it is not an entity we know (the '&' is
// then kept as it stands).
size_t DecodeEntity(std::string_view s, std::string& out) {
  // Only the longest entity's length is searched: a value of many '&'
  // without ';' stays linear work.
  size_t semi = s.substr(0, 13).find(';');
  // Index 1 would be "&;", an empty body, so any body handled below has at least one byte.
  if (semi == std::string_view::npos || semi < 2) return 0;
  std::string_view body = s.substr(1, semi - 1);
  if (body[0] == '#') {
    uint32_t cp = 0;
    bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    // "#x" or "#X" starts a hexadecimal number; for "&#x4E2D;" the digits are "4E2D".
    std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    for (char c : digits) {
      uint32_t d;
      if (c >= '0' && c <= '9')
        d = static_cast<uint32_t>(c - '0');
      else if (hex && c >= 'a' && c <= 'f')
        d = static_cast<uint32_t>(c - 'a' + 10);
      else if (hex && c >= 'A' && c <= 'F')
        d = static_cast<uint32_t>(c - 'A' + 10);
      else
        return 0;
      cp = cp * (hex ? 16 : 10) + d;
      // The check runs after every digit, so the value is at most 0x10FFFF before the next
      // multiply and cannot overflow 32 bits.
      if (cp > 0x10FFFF) return 0;
    }
    // NUL and surrogate halves are not characters, so they fall back to the literal '&'.
    // "&#x4E2D;" yields code point 0x4E2D and consumes 8 bytes.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    platform::text::AppendUtf8(out, cp);
    return semi + 1;
  }
  static constexpr struct {
    std::string_view name;
    char value;
  } kNamed[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  // Names match exactly and case-sensitively; "&AMP;" is kept as it stands.
  for (const auto& e : kNamed)
    if (body == e.name) {
      out.push_back(e.value);
      return semi + 1;
    }
  return 0;
}

std::string DecodeEntities(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size();) {
    if (value[i] == '&') {
      size_t used = DecodeEntity(value.substr(i), out);
      if (used) {
        i += used;
        continue;
      }
    }
    // An unknown or malformed entity keeps its '&', and the scan moves on one byte.
    out.push_back(value[i++]);
  }
  return out;
}

}  // namespace

bool CMarkupDoc::ParseText(std::string_view text) {
  // The report is cleared after the text is taken, so it reflects only this parse.
  text_.assign(text.data(), text.size());
  report_.Clear();
  return Parse();
}

bool CMarkupDoc::ParseText(std::string&& text) {
  text_ = std::move(text);
  report_.Clear();
  return Parse();
}

bool CMarkupDoc::Parse() {
  ResetPosition();
  // Oversized text becomes empty, which then indexes as a document without a root and reports its
  // own error besides the truncation.
  if (text_.size() > kMaxMarkupText) {
    // Beyond what the index can address: keep nothing rather than half.
    report_.Add("truncation_error", std::to_string(text_.size()) + " bytes");
    text_.clear();
  }
  BuildMarkupIndex(text_, nodes_, report_);
  return !report_.HasErrors();
}

void CMarkupDoc::ResetPosition() {
  parent_ = 0;
  current_ = 0;
  child_ = 0;
}

std::string_view CMarkupDoc::NameOf(int32_t node) const {
  const MarkupNode& n = nodes_[node];
  // A node starts at its '<', so the name begins one byte later.
  return std::string_view(text_.data() + n.start + 1, n.nameLength);
}

int32_t CMarkupDoc::NextAtLevel(int32_t parent, int32_t after, std::string_view name) const {
  if (nodes_.empty()) return 0;
  // With no previous element the search starts at the parent's first child. Parent 0 is the
  // document, so that means the top level.
  int32_t i = after ? nodes_[after].nextSibling : nodes_[parent].firstChild;
  for (; i; i = nodes_[i].nextSibling)
    if (name.empty() || NameOf(i) == name) return i;
  return 0;
}

bool CMarkupDoc::FindElement(std::string_view name) {
  int32_t found = NextAtLevel(parent_, current_, name);
  if (!found) return false;
  current_ = found;
  // A new current element has no child position yet, so FindChildElement starts again from its
  // first child.
  child_ = 0;
  return true;
}

bool CMarkupDoc::FindChildElement(std::string_view name) {
  if (!current_) {
    int32_t first = NextAtLevel(parent_, 0, {});
    if (!first) return false;
    current_ = first;
    child_ = 0;
  }
  // The search continues after the last child found, so repeated calls walk the children in order.
  int32_t found = NextAtLevel(current_, child_, name);
  if (!found) return false;
  child_ = found;
  return true;
}

bool CMarkupDoc::EnterChild() {
  if (!child_) return false;
  // The child becomes current, and its children are searched from the start.
  parent_ = current_;
  current_ = child_;
  child_ = 0;
  return true;
}

bool CMarkupDoc::ReturnToParent() {
  if (!parent_) return false;
  // The element left becomes the current child, so FindChildElement continues with its next
  // sibling.
  child_ = current_;
  current_ = parent_;
  // At the top level this gives 0, and ReturnToParent then fails.
  parent_ = nodes_[parent_].parent;
  return true;
}

std::string CMarkupDoc::ElementName() const {
  if (!current_) return {};
  return std::string(NameOf(current_));
}

std::string CMarkupDoc::ElementText() const {
  if (!current_) return {};
  const MarkupNode& n = nodes_[current_];
  size_t from = n.start + n.startTagLength;
  // For a self-closing element both offsets meet, which gives the empty text below.
  size_t to = n.start + n.length - n.endTagLength;
  if (to <= from) return {};
  return text_.substr(from, to - from);
}

std::string CMarkupDoc::AttributeValue(std::string_view name) const {
  if (!current_ || name.empty()) return {};
  const MarkupNode& n = nodes_[current_];
  std::string_view tag(text_.data() + n.start, n.startTagLength);
  // The scan starts after '<' and the name; end excludes '>', and a trailing '/' is skipped as
  // space.
  size_t i = 1 + n.nameLength;
  size_t end = tag.size() - 1;  // the '>'
  while (i < end) {
    while (i < end && (IsSpace(tag[i]) || tag[i] == '/')) ++i;
    size_t nameStart = i;
    while (i < end && !IsSpace(tag[i]) && tag[i] != '=' && tag[i] != '/') ++i;
    std::string_view attr = tag.substr(nameStart, i - nameStart);
    while (i < end && IsSpace(tag[i])) ++i;
    std::string_view value;
    if (i < end && tag[i] == '=') {
      ++i;
      while (i < end && IsSpace(tag[i])) ++i;
      if (i < end && (tag[i] == '"' || tag[i] == '\'')) {
        char quote = tag[i++];
        size_t close = tag.find(quote, i);
        // An unclosed quote takes the value up to the tag's end.
        if (close == std::string_view::npos || close > end) close = end;
        value = tag.substr(i, close - i);
        i = close + 1;
      } else {
        size_t valueStart = i;
        while (i < end && !IsSpace(tag[i])) ++i;
        value = tag.substr(valueStart, i - valueStart);
      }
    }
    // A nameless piece such as a stray '=' is skipped. The increment moves the scan on so the loop
    // always ends.
    if (attr.empty()) {
      ++i;
      continue;
    }
    // The first attribute of that name wins; later duplicates are never read.
    if (attr == name) return DecodeEntities(value);
  }
  return {};
}
