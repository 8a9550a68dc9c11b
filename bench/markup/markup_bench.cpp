// CMarkupDoc against pugixml on the same generated 5 MB catalogue, in the
// same run: parsing alone, and parsing followed by a walk that reads every
// entry's attributes the way the update and repair catalogues are read.
#include <benchmark/benchmark.h>

#include <cstring>
#include <pugixml.hpp>
#include <string>

#include "assistant/markup/markup_doc.h"

namespace {

// Builds the catalogue once, on first call, as a function-local static, and hands every benchmark
// the same text, so generating it is never timed.
const std::string& Catalogue() {
  static const std::string text = [] {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated catalogue -->\n"
        "<catalog version=\"2.2.6\" date=\"2026-12-12\">\n";
    // Entries are appended until the text reaches 5 MiB (5 << 20 = 5,242,880 bytes); the last
    // entry may go slightly past that before the closing tag is added.
    for (int i = 0; s.size() < (5u << 20); ++i) {
      std::string n = std::to_string(i);
      // Each entry mixes an escaped ampersand, non-ASCII text, a single-quoted attribute, a
      // self-closing child and a CDATA section, so both parsers meet the same varied syntax; size
      // is i * 7919 % 100000, for example 2947 for i = 13.
      s += "  <file name=\"Brevik-" + n + ".dll\" ver=\"2.2." + n + "\" size=\"" +
           std::to_string(i * 7919 % 100000) +
           "\" md5=\"0123456789abcdef0123456789abcdef\" path=\"C:\\ORVA\\KestoClient\\bin\\" + n +
           "\">\n"
           "    <desc>证书助手组件 " +
           n +
           " &amp; 驱动</desc>\n"
           "    <driver id=\"" +
           n +
           "\" vendor=\"HaiTai\" type='skf'/>\n"
           "    <![CDATA[ notes <" +
           n +
           "> ]]>\n"
           "  </file>\n";
    }
    s += "</catalog>\n";
    return s;
  }();
  return text;
}

void BM_CMarkupDoc_Parse(benchmark::State& state) {
  const std::string& text = Catalogue();
  for (auto _ : state) {
    CMarkupDoc doc;
    benchmark::DoNotOptimize(doc.ParseText(text));
    // Reading the element count uses the parsed result, so the parse cannot be optimised away.
    benchmark::DoNotOptimize(doc.ElementCount());
  }
  // Bytes processed is the iteration count times the text length, so all four benchmarks report
  // comparable throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Pugixml_Parse(benchmark::State& state) {
  const std::string& text = Catalogue();
  for (auto _ : state) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_CMarkupDoc_ParseAndWalk(benchmark::State& state) {
  const std::string& text = Catalogue();
  for (auto _ : state) {
    CMarkupDoc doc;
    doc.ParseText(text);
    size_t total = 0;
    // Resetting the position and finding catalog makes the root current, so
    // FindChildElement("file") then steps through its file children in order.
    doc.ResetPosition();
    doc.FindElement("catalog");
    while (doc.FindChildElement("file")) {
      doc.EnterChild();
      total += doc.AttributeValue("name").size() + doc.AttributeValue("ver").size();
      // With no name, each child element of the current file is visited; every EnterChild is
      // matched by ReturnToParent so the outer loop resumes at the next file.
      while (doc.FindChildElement()) {
        doc.EnterChild();
        total += doc.ElementText().size() + doc.AttributeValue("vendor").size();
        doc.ReturnToParent();
      }
      doc.ReturnToParent();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Pugixml_ParseAndWalk(benchmark::State& state) {
  const std::string& text = Catalogue();
  for (auto _ : state) {
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size());
    size_t total = 0;
    for (pugi::xml_node file : doc.child("catalog").children("file")) {
      total +=
          std::strlen(file.attribute("name").value()) + std::strlen(file.attribute("ver").value());
      for (pugi::xml_node child : file.children()) {
        // children() also yields CDATA nodes; skipping everything but elements keeps this walk to
        // the same elements as the CMarkupDoc walk.
        if (child.type() != pugi::node_element) continue;
        total += std::strlen(child.child_value()) + std::strlen(child.attribute("vendor").value());
      }
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_CMarkupDoc_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pugixml_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CMarkupDoc_ParseAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pugixml_ParseAndWalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
