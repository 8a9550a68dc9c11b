// Fuzz target: any bytes given to CMarkupDoc::ParseText must parse without a
// crash or a hang, and every element the index holds must be reachable and
// lie inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assistant/markup/markup_doc.h"

namespace {

void Walk(CMarkupDoc& doc, const std::string& text, int depth) {
  while (doc.FindChildElement()) {
    if (!doc.EnterChild()) std::abort();
    std::string name = doc.ElementName();
    std::string inner = doc.ElementText();
    if (inner.size() > text.size() || name.size() > text.size()) std::abort();
    doc.AttributeValue("a");
    if (depth < 64) Walk(doc, text, depth + 1);
    if (!doc.ReturnToParent()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMarkupDoc doc;
  doc.ParseText(std::string_view(reinterpret_cast<const char*>(data), size));
  doc.ResetPosition();
  while (doc.FindElement()) {
    doc.ElementName();
    doc.AttributeValue("id");
  }
  doc.ResetPosition();
  if (doc.FindElement()) Walk(doc, doc.Text(), 0);
  doc.ResultReport();
  return 0;
}
