#include <algorithm>
#include <array>

#include "assistant/markup/markup_index.h"

namespace {

// The report names what reading met (informational) and what parsing met
// (errors: the document is not well formed).
constexpr std::array<std::string_view, 10> kParseEntries = {
    "first_tag_syntax",   "doctype_tag_syntax",   "exclamation_tag_syntax",
    "comment_tag_syntax", "cdata_section_syntax", "unterminated_tag_syntax",
    "lone_end_tag",       "unended_start_tag",    "root_has_sibling",
    "no_root_element"};

// A hostile document may hold millions of broken tags; the text keeps the
// first of them, the count says how many there were.
constexpr size_t kMaxListedEntries = 64;

}  // namespace

void MarkupReport::Clear() {
  text_.clear();
  seen_.clear();
  entries_ = 0;
  errors_ = 0;
}

void MarkupReport::Add(std::string_view entry, std::string_view detail) {
  if (std::find(kParseEntries.begin(), kParseEntries.end(), entry) != kParseEntries.end())
    ++errors_;
  if (!Has(entry)) seen_.emplace_back(entry);
  ++entries_;
  if (entries_ <= kMaxListedEntries) {
    if (!text_.empty()) text_ += ';';
    text_ += entry;
    if (!detail.empty()) {
      text_ += ' ';
      text_ += detail;
    }
  } else if (entries_ == kMaxListedEntries + 1) {
    text_ += ";...";
  }
}

void MarkupReport::Add(std::string_view entry, size_t offset) {
  Add(entry, "at " + std::to_string(offset));
}

bool MarkupReport::Has(std::string_view entry) const {
  return std::find(seen_.begin(), seen_.end(), entry) != seen_.end();
}
