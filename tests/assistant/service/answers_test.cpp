/*
 * Checks how CMyFun turns service answers into its record fields: which fields each answer key
 * fills from an XML or JSON answer, where in an XML answer it looks, how text and odd JSON values
 * are converted, and what failed parses leave behind. Most tests feed an answer holding every name
 * of kAllFields, each with the value "v-<name>", and compare the set of non-empty fields with the
 * key's table. Further tests cover ReadUnlockAnswer, the XML and JSON acceptance checks and the
 * Base64 helpers. A fresh CMyFun is used wherever earlier values could mislead.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "assistant/markup/markup_doc.h"
#include "assistant/service/my_fun.h"

namespace {

const std::vector<std::string> kAllFields = {
    "code",     "msg",       "type",      "status",    "url",       "lraInfo",   "signCert",
    "encCert",  "onlyNum",   "tips",      "tip",       "unlockNum", "phone",     "SmsUniqued",
    "certType", "sealName1", "sealName2", "sealName3", "sealName4", "sealName5", "seal1",
    "seal2",    "seal3",     "seal4",     "seal5",     "sealImg1",  "sealImg2",  "sealImg3",
    "entSeal",  "frSeal",    "frSign",    "adminid",   "applyid",   "certid",    "function",
    "uniqueId", "issueType"};

// A field counts as filled when it is non-empty. A filled field must hold exactly "v-" plus its
// own name, so a key that writes one member into another field fails here.
std::set<std::string> FilledFields(CMyFun& fun) {
  std::set<std::string> out;
  for (const std::string& name : kAllFields)
    if (!fun.Field(name)->empty()) {
      EXPECT_EQ(*fun.Field(name), "v-" + name) << name;
      out.insert(name);
    }
  return out;
}

using FieldSet = std::set<std::string>;

// Every answer key reads exactly the fields of its table: an answer holding
// every field name shows which ones a key takes.
TEST(AnswerKeys, XmlKeysReadTheirFields) {
  std::string answer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><head>";
  // Every field sits under head, two levels below the root response element.
  for (const std::string& n : kAllFields) answer += "<" + n + ">v-" + n + "</" + n + ">";
  answer += "</head></response>";
  const FieldSet downloadLike = {"code",     "msg",     "type",    "status", "lraInfo",
                                 "signCert", "encCert", "onlyNum", "tips"};
  const std::map<std::string, FieldSet> table = {
      {"checkCert", {"code", "msg", "type"}},
      {"checkCertStatus", {"code", "msg", "type", "tip"}},
      {"handleCert",
       {"code", "msg", "type", "status", "url", "lraInfo", "signCert", "encCert", "onlyNum",
        "tips"}},
      {"operateCert", downloadLike},
      {"downloadCert", downloadLike},
      {"installResult", {"code", "msg"}},
      {"unlockResult", {"code", "msg"}},
      {"checkPay", {"code", "msg", "type", "status"}},
      {"getCertType", {"code", "msg", "certType", "tips"}},
      {"downloadSeal",
       {"code", "msg", "sealName1", "sealName2", "sealName3", "sealName4", "sealName5", "seal1",
        "seal2", "seal3", "seal4", "seal5"}},
      {"certUnlockApply",
       {"code", "msg", "type", "status", "unlockNum", "phone", "url", "onlyNum"}},
      {"checkPhone", {"code", "msg", "type", "status", "SmsUniqued"}},
      {"verify", {"code", "msg", "type", "status", "unlockNum", "phone"}},
      {"unlockInfoCheck", {"code", "msg", "type", "status", "url"}},
      {"noSuchKey", {}},
      {"issueCert", {}},  // a JSON key reads nothing from XML
  };
  for (const auto& [key, fields] : table) {
    SCOPED_TRACE(key);
    CMyFun fun;
    fun.ReadXmlAnswer(key, answer);
    EXPECT_EQ(FilledFields(fun), fields);
  }
}

TEST(AnswerKeys, JsonKeysReadTheirMembers) {
  std::string answer = "{";
  // The trailing "end" member lets every real member be followed by a comma while the object stays
  // valid JSON.
  for (const std::string& n : kAllFields) answer += "\"" + n + "\":\"v-" + n + "\",";
  answer += "\"end\":\"\"}";
  const std::map<std::string, FieldSet> table = {
      {"issueCert",
       {"code", "msg", "lraInfo", "signCert", "encCert", "entSeal", "frSeal", "frSign"}},
      {"issueCert2",
       {"code", "msg", "lraInfo", "signCert", "encCert", "sealName1", "sealName2", "sealName3",
        "sealImg1", "sealImg2", "sealImg3"}},
      {"installResult_new", {"code", "msg"}},
      {"getCertType_new", {"code", "msg", "certType"}},
      {"applycertnew", {"adminid", "applyid", "certid", "function", "uniqueId", "issueType"}},
      {"checkPay", {}},
  };
  for (const auto& [key, fields] : table) {
    SCOPED_TRACE(key);
    CMyFun fun;
    fun.ReadJsonAnswer(key, answer);
    EXPECT_EQ(FilledFields(fun), fields);
  }
}

TEST(XmlAnswer, ReadsTwoLevelsBelowTheRootOnly) {
  struct Case {
    const char* name;
    const char* answer;
    const char* code;
    const char* msg;
    const char* type;
    const char* status;
  } cases[] = {
      {"one group", "<?xml version=\"1.0\"?><r><head><code>200</code><msg>ok</msg></head></r>",
       "200", "ok", "old-type", "old-status"},
      {"two groups",
       "<?xml "
       "version=\"1.0\"?><r><head><code>200</code><msg>ok</msg></head><body><type>1</"
       "type><status>2</status></body></r>",
       "200", "ok", "1", "2"},
      {"wrong case", "<?xml version=\"1.0\"?><r><head><Code>200</Code><msg>m</msg></head></r>",
       "old-code", "m", "old-type", "old-status"},
      {"field under the root",
       "<?xml version=\"1.0\"?><r><code>200</code><head><msg>m</msg></head></r>", "old-code", "m",
       "old-type", "old-status"},
      {"too deep", "<?xml version=\"1.0\"?><r><head><x><code>200</code></x></head></r>", "old-code",
       "old-msg", "old-type", "old-status"},
      {"entities as they stand", "<?xml version=\"1.0\"?><r><h><msg>a &amp; b</msg></h></r>",
       "old-code", "a &amp; b", "old-type", "old-status"},
      {"not xml", "500", "old-code", "old-msg", "old-type", "old-status"},
      {"stray end tag", "<?xml version=\"1.0\"?><r><h><code>200</code></x><msg>ok</msg></h></r>",
       "200", "ok", "old-type", "old-status"},
  };
  // Only elements exactly two levels below the root are read, matched by exact name. A field
  // directly under the root or a level deeper is ignored, element text keeps its entities, text
  // that is not XML changes nothing, and a stray end tag does not stop the reading.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMyFun fun;
    // Preset values show which fields an answer overwrote. A field missing from the answer keeps
    // its old value rather than being cleared, as the "one group" case shows for type and status.
    fun.code = "old-code";
    fun.msg = "old-msg";
    fun.type = "old-type";
    fun.status = "old-status";
    fun.ReadXmlAnswer("checkPay", c.answer);
    EXPECT_EQ(fun.code, c.code);
    EXPECT_EQ(fun.msg, c.msg);
    EXPECT_EQ(fun.type, c.type);
    EXPECT_EQ(fun.status, c.status);
  }
}

TEST(XmlAnswer, ChineseAndInvalidUtf8) {
  CMyFun fun;
  fun.ReadXmlAnswer("checkPay", "<?xml version=\"1.0\"?><r><h><msg>证书已过期</msg></h></r>");
  EXPECT_EQ(fun.msg, "证书已过期");
  // Bytes that are not UTF-8, and a character outside GBK, become '?'.
  fun.ReadXmlAnswer("checkPay",
                    "<?xml version=\"1.0\"?><r><h><msg>a\xFF\xFE b \xF0\x9F\x98\x80</msg></h></r>");
  // Each of the two bytes that are not UTF-8 becomes its own '?', while the four-byte character
  // becomes a single '?'.
  EXPECT_EQ(fun.msg, "a?? b ?");
}

TEST(JsonAnswer, EmptiesThreeFieldsAndReadsStringsOnly) {
  CMyFun fun;
  fun.lraInfo = fun.signCert = fun.encCert = "old";
  fun.code = "old-code";
  // A text that fails to parse still empties lraInfo, signCert and encCert.
  fun.ReadJsonAnswer("issueCert", "not json at all");
  EXPECT_EQ(fun.lraInfo, "");
  EXPECT_EQ(fun.signCert, "");
  EXPECT_EQ(fun.encCert, "");
  EXPECT_EQ(fun.code, "old-code");  // a failed parse changes nothing else

  // Comments around members are accepted. A member whose value is not a string (number, object,
  // null) reads as empty, just like an absent one.
  fun.ReadJsonAnswer(
      "issueCert",
      "// the service may comment\n{\"code\":\"500\",/* why */\"msg\":\"失败\",\"lraInfo\":12,"
      "\"signCert\":{\"a\":1},\"frSeal\":null}");
  EXPECT_EQ(fun.code, "500");
  EXPECT_EQ(fun.msg, "失败");
  EXPECT_EQ(fun.lraInfo, "");
  EXPECT_EQ(fun.signCert, "");
  EXPECT_EQ(fun.entSeal, "");  // absent

  // A member is read as a zero-terminated text.
  fun.ReadJsonAnswer("installResult_new", "{\"code\":\"200\",\"msg\":\"ok\\u0000tail\"}");
  EXPECT_EQ(fun.msg, "ok");

  // The same answer under two keys: only getCertType_new reads certType.
  const char* answer = "{\"code\":\"200\",\"msg\":\"ok\",\"certType\":\"SM2\"}";
  CMyFun a, b;
  a.ReadJsonAnswer("installResult_new", answer);
  b.ReadJsonAnswer("getCertType_new", answer);
  EXPECT_EQ(a.certType, "");
  EXPECT_EQ(b.certType, "SM2");
  EXPECT_EQ(a.code, "200");

  // A root that is not an object: the members read as absent.
  CMyFun c;
  c.code = "x";
  c.ReadJsonAnswer("installResult_new", "[\"code\"]");
  // Unlike the failed parse above, which kept code, a parse that succeeds with a non-object root
  // clears the key's fields.
  EXPECT_EQ(c.code, "");
}

TEST(UnlockAnswer, FillsTheUnlockFields) {
  CMarkupDoc doc;
  doc.ParseText(
      "<?xml version=\"1.0\"?><r><h><code>200</code><msg>ok</msg><onlyNum>N1</onlyNum></h>"
      "<b><SmsUniqued>S</SmsUniqued><certType>RSA</certType><tip>not read</tip></b></r>");
  UnlockFields f;
  f.phone = "kept";
  // ReadUnlockAnswer works on an already parsed document and reads from both groups two levels
  // down. A field the answer lacks, such as phone, keeps its value.
  CMyFun::ReadUnlockAnswer(doc, f);
  EXPECT_EQ(f.code, "200");
  EXPECT_EQ(f.msg, "ok");
  EXPECT_EQ(f.onlyNum, "N1");
  EXPECT_EQ(f.SmsUniqued, "S");
  EXPECT_EQ(f.certType, "RSA");
  EXPECT_EQ(f.phone, "kept");
}

TEST(Acceptance, XmlAndJsonTests) {
  // The XML check wants "<?xml" as the very first bytes, so a byte-order mark or a newline before
  // it is refused.
  EXPECT_TRUE(CMyFun::IsXmlAnswer("<?xml version=\"1.0\"?><r/>"));
  EXPECT_FALSE(CMyFun::IsXmlAnswer("\xEF\xBB\xBF<?xml version=\"1.0\"?><r/>"));
  EXPECT_FALSE(CMyFun::IsXmlAnswer("\n<?xml version=\"1.0\"?>"));
  EXPECT_FALSE(CMyFun::IsXmlAnswer("404"));
  EXPECT_TRUE(CMyFun::IsJsonAnswer("{\"code\":\"1\"}"));
  EXPECT_TRUE(CMyFun::IsJsonAnswer("barcode"));
  EXPECT_FALSE(CMyFun::IsJsonAnswer("500"));
  EXPECT_FALSE(CMyFun::IsJsonAnswer(""));
}

TEST(Base64, EncodesBytesAndUtf8Text) {
  const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  // Padding follows the input length: one byte gives two characters and "==", two bytes give three
  // and "=", and three bytes give four with none.
  for (const auto& [in, out] : vectors) EXPECT_EQ(CMyFun::Base64Encode(in), out) << in;
  const unsigned char bytes[] = {0xFB, 0xFF, 0x00};
  // The byte form takes an explicit length, so the zero byte is encoded. The bytes 0xFB and 0xFF
  // bring out the '+' and '/' characters.
  EXPECT_EQ(CMyFun::Base64Encode(bytes, 3), "+/8A");

  EXPECT_EQ(CMyFun::Utf8Base64("abc"), "YWJj");
  EXPECT_EQ(CMyFun::Utf8Base64("成功"), "5oiQ5Yqf");  // the UTF-8 bytes, not GBK
  // 2047 bytes make 683 groups of up to three bytes, which encode to 683 × 4 = 2732 characters.
  // One byte more, 2048, gives an empty result.
  EXPECT_EQ(CMyFun::Utf8Base64(std::string(2047, 'a')).size(), 2732u);
  EXPECT_EQ(CMyFun::Utf8Base64(std::string(2048, 'a')), "");
}

}  // namespace

// Answers nested deeper than the JSON reader goes, or deeper than the stack
// of a recursive walk would hold, are refused as unreadable answers instead
// of ending the assistant.
TEST(JsonAnswer, DeepNestingIsAFailedParse) {
  for (size_t depth : {1001u, 100000u}) {
    std::string answer = "{\"code\":\"200\",\"x\":" + std::string(depth, '[') +
                         std::string(depth, ']') + "}";
    CMyFun fun;
    fun.code = "old";
    fun.lraInfo = "old";
    EXPECT_NO_THROW(fun.ReadJsonAnswer("installResult_new", answer)) << depth;
    // Both depths fail as a whole: code keeps its old value, and lraInfo is emptied as for any
    // failed parse.
    EXPECT_EQ(fun.code, "old") << depth;
    EXPECT_EQ(fun.lraInfo, "") << depth;
  }
}
