// The index that the markup parser builds over a document's text, and the
// report of what reading and parsing met on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One element. Offsets are bytes into the document text; links are indexes
// into the node list (0: none, node 0 being the document).
struct MarkupNode {
  uint32_t start = 0;   // offset of '<'
  uint32_t length = 0;  // start tag to end of end tag
  uint32_t startTagLength = 0;
  uint32_t endTagLength = 0;  // 0 for "<a/>" and for an element never ended
  uint32_t nameLength = 0;    // the name starts at start + 1
  int32_t parent = 0;
  int32_t firstChild = 0;
  int32_t nextSibling = 0;
};

class MarkupReport {
 public:
  void Clear();
  // Adds an entry; `detail` (a position, a size, an encoding) is optional.
  void Add(std::string_view entry, std::string_view detail = {});
  void Add(std::string_view entry, size_t offset);
  bool Has(std::string_view entry) const;
  // Errors are the entries of the parse that make a document not well formed.
  bool HasErrors() const { return errors_ != 0; }
  std::string Text() const { return text_; }

 private:
  std::string text_;
  std::vector<std::string> seen_;
  size_t entries_ = 0;
  size_t errors_ = 0;
};

// Largest document the index can describe.
inline constexpr size_t kMaxMarkupText = 0x7fffff00u;

// Builds the index of `text` into `nodes` (node 0, the document, included)
// and notes parse errors in `report`.
void BuildMarkupIndex(std::string_view text, std::vector<MarkupNode>& nodes, MarkupReport& report);
