// CMarkupDoc: one markup (XML-like) document in memory, indexed once, walked
// with a current position. Tolerant: a document with structural errors is
// indexed as far as it goes and the errors are named in the result report.
// Only reading is offered. Text is the suite's internal UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/markup/markup_index.h"

class CMarkupDoc {
 public:
  // Replaces the document with `text` and parses it. True when it parsed
  // without an error entry in the report; an empty text gives an empty
  // document (and false: it has no root element).
  bool ParseText(std::string_view text);
  bool ParseText(const char* text) { return ParseText(std::string_view(text ? text : "")); }
  bool ParseText(std::string&& text);  // takes the text over without a copy

  // Reads a file, detects its encoding (mark, declaration, UTF-8 test, else
  // the ANSI code page GBK), converts it and parses it. False when the file
  // cannot be read.
  bool LoadFile(const std::string& fileName);

  // No current element: the next FindElement starts at the top level.
  void ResetPosition();

  // The next element of the current level after the current one (or the
  // first) whose name is `name`, or of any name when `name` is empty.
  bool FindElement(std::string_view name = {});

  // The same among the children of the current element, after the current
  // child; with no current element the first top-level element becomes current.
  bool FindChildElement(std::string_view name = {});

  bool EnterChild();
  bool ReturnToParent();

  std::string ElementName() const;
  // The attribute's value with character entities decoded; empty when absent.
  std::string AttributeValue(std::string_view name) const;
  // The text between the start and the end tag, exactly as it stands.
  std::string ElementText() const;

  // What happened at the last load or parse: entries separated by ";".
  std::string ResultReport() const { return report_.Text(); }
  bool HasReportEntry(std::string_view entry) const { return report_.Has(entry); }

  const std::string& Text() const { return text_; }
  // Number of elements recognised.
  size_t ElementCount() const { return nodes_.empty() ? 0 : nodes_.size() - 1; }

 private:
  bool Parse();
  int32_t NextAtLevel(int32_t parent, int32_t after, std::string_view name) const;
  std::string_view NameOf(int32_t node) const;

  std::string text_;
  std::vector<MarkupNode> nodes_;  // node 0 stands for the document itself
  MarkupReport report_;
  int32_t parent_ = 0;
  int32_t current_ = 0;
  int32_t child_ = 0;
};
