/*
 * Exercises CMarkupDoc the way its callers use it: parsing of well-formed and broken markup,
 * cursor-style navigation, reading attributes and text, loading files in several encodings, and
 * cost on very large or hostile input. Outline turns a parsed document into one "name@depth" line
 * by making the same calls callers make: ResetPosition, FindElement at the top, and
 * FindChildElement with EnterChild and ReturnToParent below. That lets each table case compare one
 * string. Every read (ElementName, AttributeValue, ElementText) is taken at the current position,
 * so each test moves there first. Problems are checked by entry name through HasReportEntry, and
 * ResultReport is printed when a check fails.
 */
#include "assistant/markup/markup_doc.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/test_env.h"

namespace {

// Names of all elements in document order, with their depth, as navigation
// sees them: "name@depth".
std::vector<std::string> Outline(CMarkupDoc& doc) {
  std::vector<std::string> out;
  // The walk recurses one level per entered element, passing depth down so each level labels its
  // own elements. std::function is needed because a lambda cannot call itself by name.
  std::function<void(int)> walk = [&](int depth) {
    while (doc.FindChildElement()) {
      doc.EnterChild();
      out.push_back(doc.ElementName() + "@" + std::to_string(depth));
      walk(depth + 1);
      // Returning here, before the next FindChildElement, keeps the sibling search at this level.
      // Without it, the next search would look among the entered child's children.
      doc.ReturnToParent();
    }
  };
  // Resetting first makes the top-level scan begin at the first element, whatever the cursor held
  // before. For "<a/><b><c/></b>" the scan finds a and b at depth 0, and the walk under b adds c,
  // giving "a@0 b@0 c@1".
  doc.ResetPosition();
  while (doc.FindElement()) {
    out.push_back(doc.ElementName() + "@0");
    walk(1);
  }
  return out;
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  // The separator is added only once s holds something, so there is no leading space. An empty
  // outline joins to "", as the no-element cases expect.
  for (const auto& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

TEST(MarkupParse, ToleranceTable) {
  struct Case {
    const char* name;
    std::string text;
    bool wellFormed;
    const char* outline;
    const char* entry;  // expected report entry, or ""
  } cases[] = {
      {"plain", "<?xml version=\"1.0\"?><r><a>1</a><b/></r>", true, "r@0 a@1 b@1", ""},
      {"comments, cdata, doctype, pi",
       "<!DOCTYPE r [<!ELEMENT r ANY>]><?pi x?><r><!-- <x> --><![CDATA[<y>]]><a/></r>", true,
       "r@0 a@1", ""},
      {"stray end tag", "<r><a>1</b></a><c/></r>", false, "r@0 a@1 c@1", "lone_end_tag"},
      {"truncated", "<r><a>1</a><b>2", false, "r@0 a@1 b@1", "unended_start_tag"},
      {"truncated inside a tag", "<r><a x=\"1", false, "r@0", "unterminated_tag_syntax"},
      {"unended child closed by parent", "<r><a><br></a><c/></r>", false, "r@0 a@1 br@2 c@1",
       "unended_start_tag"},
      {"two roots", "<a/><b><c/></b>", false, "a@0 b@0 c@1", "root_has_sibling"},
      {"no element", "just text", false, "", "no_root_element"},
      {"empty", "", false, "", "no_root_element"},
      // A malformed special tag is reported and the scan goes on after its opening.
      {"bad comment", "<r><!-- never closed <a/></r>", false, "r@0 a@1", "comment_tag_syntax"},
      {"bad cdata", "<r><![CDATA[ open", false, "r@0", "cdata_section_syntax"},
      {"bad exclamation", "<r><!x><a/></r>", false, "r@0 a@1", "exclamation_tag_syntax"},
      {"unclosed declaration", "<?xml version=\"1.0\"><r><a>1</a></r>", false, "r@0 a@1",
       "unterminated_tag_syntax"},
      {"unclosed pi inside", "<r><a/><?pi <b/></r>", false, "r@0 a@1 b@1",
       "unterminated_tag_syntax"},
      {"bad doctype", "<!DOCTYPE r [ <r/>", false, "r@0", "doctype_tag_syntax"},
      {"first tag broken", "< r><a/>", false, "a@0", "first_tag_syntax"},
      {"quoted >", "<r a=\"x>y\" b='<'><c/></r>", true, "r@0 c@1", ""},
      // A quote never closed ends its tag at the next '>'.
      {"unclosed quote", "<r><h><a a=\"x>hello</a><code>200</code></h></r>", false,
       "r@0 h@1 a@2 code@2", "unterminated_tag_syntax"},
      {"apostrophe in a bare value", "<r><a v=it's>1</a><b/></r>", false, "r@0 a@1 b@1",
       "unterminated_tag_syntax"},
      {"NUL bytes", std::string("<r>\0<a/>\0</r>", 13), true, "r@0 a@1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMarkupDoc doc;
    EXPECT_EQ(doc.ParseText(c.text), c.wellFormed) << doc.ResultReport();
    // The outline is checked even when parsing fails. For example, "<r><a>1</a><b>2" still gives
    // r, a and b, with b reported as unended.
    EXPECT_EQ(Join(Outline(doc)), c.outline);
    // Cases with no expected entry skip the report check, and no case asserts that an entry is
    // absent.
    if (*c.entry) {
      EXPECT_TRUE(doc.HasReportEntry(c.entry)) << doc.ResultReport();
    }
  }
}

TEST(MarkupNavigation, FindAndStepLikeTheCallersDo) {
  CMarkupDoc doc;
  ASSERT_TRUE(doc.ParseText(
      "<list><item id=\"1\"><f>a</f><f>b</f></item><other/><item id=\"2\"><f>c</f></item></list>"));
  // Service-answer style: FindChildElement on a fresh position starts at the root.
  std::string seen;
  // Each success leaves the position on the found item, so the loop visits item 1 and then item 2,
  // passing over <other/>.
  while (doc.FindChildElement("item")) {
    ASSERT_TRUE(doc.EnterChild());
    seen += doc.AttributeValue("id") + ":";
    while (doc.FindChildElement("f")) {
      doc.EnterChild();
      seen += doc.ElementText();
      doc.ReturnToParent();
    }
    seen += ";";
    ASSERT_TRUE(doc.ReturnToParent());
  }
  EXPECT_EQ(seen, "1:ab;2:c;");
  EXPECT_EQ(doc.ElementName(), "list");
  EXPECT_FALSE(doc.ReturnToParent());  // at the top

  // A failed search leaves the position where it was.
  doc.ResetPosition();
  // After a reset, FindElement searches the top level. The second call fails because list has no
  // sibling, and the position stays on list.
  ASSERT_TRUE(doc.FindElement("list"));
  EXPECT_FALSE(doc.FindElement("list"));
  EXPECT_EQ(doc.ElementName(), "list");
  // The failed child search does not move the scan past other, so the next search still finds it.
  EXPECT_FALSE(doc.FindChildElement("missing"));
  EXPECT_TRUE(doc.FindChildElement("other"));
  EXPECT_TRUE(doc.EnterChild());
  EXPECT_EQ(doc.ElementName(), "other");
  EXPECT_EQ(doc.ElementText(), "");

  CMarkupDoc empty;
  EXPECT_FALSE(empty.FindElement());
  EXPECT_FALSE(empty.FindChildElement());
  EXPECT_EQ(empty.ElementName(), "");
  EXPECT_EQ(empty.AttributeValue("x"), "");
  EXPECT_EQ(empty.ElementText(), "");
}

TEST(MarkupNavigation, AttributesAndTextAsTheyStand) {
  CMarkupDoc doc;
  ASSERT_TRUE(
      doc.ParseText("<e a=\"1 &amp; 2\" b='&lt;&#20013;&#x6587;&gt;' Case=\"x\" bare=v empty=\"\" "
                    "odd=\"&bogus;\">"
                    "x &amp; <i>y</i></e>"));
  ASSERT_TRUE(doc.FindElement("e"));
  // Attribute values have their entities decoded. Named entities and decimal or hex numeric
  // references (b) become UTF-8, an unknown name (odd) is kept as written, and an unquoted value
  // (bare) is accepted.
  EXPECT_EQ(doc.AttributeValue("a"), "1 & 2");
  EXPECT_EQ(doc.AttributeValue("b"), "<中文>");
  EXPECT_EQ(doc.AttributeValue("case"), "");  // names match exactly
  EXPECT_EQ(doc.AttributeValue("Case"), "x");
  EXPECT_EQ(doc.AttributeValue("bare"), "v");
  EXPECT_EQ(doc.AttributeValue("empty"), "");
  EXPECT_EQ(doc.AttributeValue("odd"), "&bogus;");
  EXPECT_EQ(doc.AttributeValue("absent"), "");
  EXPECT_EQ(doc.ElementText(), "x &amp; <i>y</i>");  // entities and markup untouched
}

// Builds UTF-16 input from UTF-8 text. Each code point becomes one 16-bit unit, written high byte
// first when bigEndian and low byte first otherwise; "A" (0x41) gives "\x00\x41" and "\x41\x00"
// respectively.
std::string Utf16(const std::string& utf8, bool bigEndian) {
  std::string out;
  // The test texts are in the Basic Multilingual Plane.
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    // The lead byte picks the sequence length: below 0x80 is one byte, below 0xE0 is two (5
    // payload bits plus 6), and anything else is three (4 plus 6 plus 6). Input is therefore
    // limited to characters of at most three UTF-8 bytes.
    if (c < 0x80)
      cp = c, i += 1;
    else if (c < 0xE0)
      cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F), i += 2;
    else
      cp = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F), i += 3;
    char hi = static_cast<char>(cp >> 8), lo = static_cast<char>(cp & 0xFF);
    if (bigEndian)
      out += {hi, lo};
    else
      out += {lo, hi};
  }
  return out;
}

TEST(MarkupFile, EncodingsTable) {
  const std::string doc = "<catalog><file name=\"证书助手\" ver=\"1.0\"/></catalog>";
  std::string gbkDoc;
  ASSERT_TRUE(platform::text::Utf8ToGbk(doc, gbkDoc));
  std::string gbkDecl;
  ASSERT_TRUE(
      platform::text::Utf8ToGbk("<?xml version=\"1.0\" encoding=\"GB2312\"?>" + doc, gbkDecl));
  struct Case {
    const char* name;
    std::string bytes;
    const char* entry;
  } cases[] = {
      {"utf-8 with mark", "\xEF\xBB\xBF" + doc, "bom"},
      {"utf-16le with mark", "\xFF\xFE" + Utf16(doc, false), "bom"},
      {"utf-16be with mark", "\xFE\xFF" + Utf16(doc, true), "endian_swap"},
      {"utf-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + doc, "converted_to"},
      {"utf-8 detected", doc, "utf8_detection"},
      {"gbk bytes, not utf-8", gbkDoc, "read"},
      {"gbk declared", gbkDecl, "read"},
      {"meta charset",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
       "charset=utf-8\"></head></html>" +
           doc,
       "converted_to"},
      {"nul bytes", std::string("\0", 1) + doc + std::string("\0", 1), "nulls_removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = testenv::TempDir() + "/cat.xml";
    testenv::WriteFile(path, c.bytes);
    CMarkupDoc d;
    ASSERT_TRUE(d.LoadFile(path));
    EXPECT_TRUE(d.HasReportEntry(c.entry)) << d.ResultReport();
    // Every character of the catalogue has a GBK form, so no case may report replaced characters.
    EXPECT_FALSE(d.HasReportEntry("conversion_loss")) << d.ResultReport();
    d.ResetPosition();
    // The meta charset case puts an html element ahead of catalog at the top level, so the scan
    // steps over top-level elements until it reaches catalog. If it runs out, the position stays
    // on the last element found and the next assertion fails.
    while (d.FindElement())
      if (d.ElementName() == "catalog") break;
    ASSERT_EQ(d.ElementName(), "catalog");
    ASSERT_TRUE(d.FindChildElement("file"));
    ASSERT_TRUE(d.EnterChild());
    EXPECT_EQ(d.AttributeValue("name"), "证书助手");
    EXPECT_EQ(d.AttributeValue("ver"), "1.0");
  }
  // A UTF-16 file reads like the same file in UTF-8.
  testenv::WriteFile(testenv::TempDir() + "/a.xml", "\xEF\xBB\xBF" + doc);
  testenv::WriteFile(testenv::TempDir() + "/b.xml", "\xFF\xFE" + Utf16(doc, false));
  CMarkupDoc a, b;
  a.LoadFile(testenv::TempDir() + "/a.xml");
  b.LoadFile(testenv::TempDir() + "/b.xml");
  // Text() of both loads must match byte for byte, so the UTF-16 file ends up as the same text as
  // the UTF-8 one.
  EXPECT_EQ(a.Text(), b.Text());
}

TEST(MarkupFile, LossesAndFailures) {
  CMarkupDoc d;
  EXPECT_FALSE(d.LoadFile(testenv::TempDir() + "/missing.xml"));
  EXPECT_TRUE(d.HasReportEntry("file_error"));
  EXPECT_EQ(d.ElementCount(), 0u);

  // A character outside GBK is replaced and reported.
  testenv::WriteFile(testenv::TempDir() + "/emoji.xml",
                     "\xEF\xBB\xBF<r a=\"x\xF0\x9F\x98\x80y\"/>");
  ASSERT_TRUE(d.LoadFile(testenv::TempDir() + "/emoji.xml"));
  EXPECT_TRUE(d.HasReportEntry("conversion_loss"));
  ASSERT_TRUE(d.FindElement("r"));
  EXPECT_EQ(d.AttributeValue("a"), "x?y");

  // Odd UTF-16: the stray last byte is dropped and reported.
  testenv::WriteFile(testenv::TempDir() + "/odd.xml", "\xFF\xFE" + Utf16("<r/>", false) + "x");
  // The mark takes 2 bytes and "<r/>" takes 8 more, so the trailing "x" makes 11 bytes in all.
  // That odd last byte has no partner and is dropped, while the element before it still loads.
  ASSERT_TRUE(d.LoadFile(testenv::TempDir() + "/odd.xml"));
  EXPECT_TRUE(d.HasReportEntry("truncation_error"));
  EXPECT_TRUE(d.FindElement("r"));
}

TEST(MarkupParse, LargeAndHostileInputsStayBounded) {
  // Deep nesting with stray end tags, many unterminated comments: linear work.
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "<a>";
  for (int i = 0; i < 20000; ++i) deep += "</b>";
  for (int i = 0; i < 20000; ++i) deep += "<!--";
  CMarkupDoc doc;
  EXPECT_FALSE(doc.ParseText(deep));
  EXPECT_EQ(doc.ElementCount(), 20000u);
  // The report must stay under 4096 bytes despite 60000 broken constructs, so it cannot grow by
  // one entry per fault.
  EXPECT_LT(doc.ResultReport().size(), 4096u);

  // An attribute of millions of '&' without ';' (a catalogue may come from
  // the service): its entities are looked for in linear time.
  const size_t ampersands = 8u << 20;
  CMarkupDoc amps;
  amps.ParseText("<r a=\"" + std::string(ampersands, '&') + "&amp;&#x4E2D;\"/>");
  ASSERT_TRUE(amps.FindElement("r"));
  std::string value = amps.AttributeValue("a");
  // Each lone '&' stays one byte, "&amp;" becomes one byte, and "&#x4E2D;" becomes a three-byte
  // UTF-8 character. The value is therefore ampersands + 1 + 3 bytes long.
  EXPECT_EQ(value.size(), ampersands + 1 + 3);
  EXPECT_EQ(value.substr(ampersands), "&中");
}

}  // namespace
