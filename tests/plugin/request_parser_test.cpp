/*
 * Pins down how CRequestParser splits a request body into RequestParams fields. A table of bodies
 * and member pointers covers each field's extraction rule, and further tests cover the keyin flag,
 * the Cut helper, PIN masking for logs and which fields the process-wide parser keeps between
 * routed requests. The table records the rules exactly as the parser applies them, including
 * unexpected ones such as a key found inside another key, or a value cut at a second '='.
 */
#include "plugin/request_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "plugin/request_routing.h"

namespace {

// field points at the RequestParams member a case reads, so one test body can check any field.
struct ParseCase {
  const char* name;
  std::string body;
  std::string RequestParams::*field;
  std::string expected;
};

// Makes gtest print the case name instead of the struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.name;
}

class ParserTable : public testing::TestWithParam<ParseCase> {};

TEST_P(ParserTable, StoresValue) {
  const ParseCase& c = GetParam();
  CRequestParser parser;
  parser.Parse(c.body);
  EXPECT_EQ(parser.Params().*c.field, c.expected) << "body: " << c.body;
}

using P = RequestParams;
// Lower-case keys such as srcdata and label take the text between the first and second '=', while
// Srcdata and KeySN take everything after the key, counted from the start of the part, so
// xKeySN=abc gives =abc. Keys are looked up in a fixed table order, which is why BatchData=xPwdy
// fills Pwd and leaves BatchData empty. A leading '&' turns the whole body into one part, and a
// NUL ends the body.
INSTANTIATE_TEST_SUITE_P(
    Rules, ParserTable,
    testing::Values(
        ParseCase{"LabelIsSecondField", "label=SOF_GetVersion", &P::label, "SOF_GetVersion"},
        ParseCase{"SecondFieldEndsAtNextEquals", "srcdata=QUJD==", &P::Srcdata, "QUJD"},
        ParseCase{"AfterKeyKeepsEquals", "Srcdata=QUJD==", &P::Srcdata, "QUJD=="},
        ParseCase{"SrcKey", "Src=abc", &P::Srcdata, "abc"},
        ParseCase{"SrcDataTakenBySrcKey", "SrcData=abc", &P::Srcdata, "abc"},
        ParseCase{"TableOrderDecides", "BatchData=xPwdy", &P::Pwd, "xPwdy"},
        ParseCase{"TableOrderLeavesBatchEmpty", "BatchData=xPwdy", &P::BatchData, ""},
        ParseCase{"BatchData", "BatchData=a#b#c", &P::BatchData, "a#b#c"},
        ParseCase{"EncDataLineBreaks", "EncData=AAA\\nBBB", &P::EncData, "AAA\r\nBBB"},
        ParseCase{"EncDataLoneBackslash", "EncData=A\\B\\", &P::EncData, "A\\B\\"},
        ParseCase{"CertTypeOneCharacter", "certType=20", &P::certType, "2"},
        ParseCase{"CertTypeLowerCase", "certtype=1", &P::certType, "1"},
        ParseCase{"CertTypeEmpty", "certType=", &P::certType, ""},
        ParseCase{"PercentAndPlusUnchanged", "Srcdata=a%20b+c", &P::Srcdata, "a%20b+c"},
        ParseCase{"NewPwd", "NewPwd=123456", &P::Pwd, "123456"},
        ParseCase{"Passwd", "Passwd=654321", &P::Pwd, "654321"},
        ParseCase{"OldPwd", "OldPwd=111111", &P::OldPwd, "111111"},
        ParseCase{"PwdSecondField", "Pwd=12=34", &P::Pwd, "12"},
        ParseCase{"AfterKeyCountsFromPartStart", "xKeySN=abc", &P::KeySN, "=abc"},
        ParseCase{"SerDataAfterEight", "SerData=MIIB", &P::SerData, "MIIB"},
        ParseCase{"SerDataShorterThanEight", "SerData", &P::SerData, ""},
        ParseCase{"SealTypeAfterKey", "SealType=2", &P::sealType, "2"},
        ParseCase{"KeyTypeSecondField", "KeyType=SKF", &P::KeyType, "SKF"},
        ParseCase{"NoEqualsNoValue", "label", &P::label, ""},
        ParseCase{"LaterPartOverwrites", "label=A&label=B", &P::label, "B"},
        ParseCase{"PartsSplitAtAmpersand", "label=SOF_Auth&Srcdata=abc", &P::Srcdata, "abc"},
        ParseCase{"TrailingAmpersand", "Srcdata=abc&", &P::Srcdata, "abc"},
        ParseCase{"LeadingAmpersandWholeBody", "&label=A&Srcdata=abc", &P::Srcdata, ""},
        ParseCase{"LeadingAmpersandLabel", "&label=A&Srcdata=abc", &P::label, "A&Srcdata"},
        ParseCase{"DoubledAmpersandOneSeparator", "label=A&&Srcdata=abc", &P::Srcdata, "abc"},
        ParseCase{"NulEndsBody", std::string("label=A\0&Srcdata=abc", 20), &P::Srcdata, ""}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// keyin becomes true only when the value starts with lower-case true, so truex counts but True and
// tru do not.
TEST(RequestParser, KeyinNeedsLowerCaseTrue) {
  struct {
    const char* body;
    bool expected;
  } cases[] = {{"keyin=true", true},
               {"keyin=truex", true},
               {"keyin=True", false},
               {"keyin=tru", false},
               {"keyin=", false}};
  for (const auto& c : cases) {
    CRequestParser parser;
    // The field is first set to the opposite of the expected value, so each case shows that the
    // parser wrote it either way.
    parser.Params().keyin = !c.expected;
    parser.Parse(c.body);
    EXPECT_EQ(parser.Params().keyin, c.expected) << c.body;
  }
}

// A leading separator keeps the whole string as one piece, empty pieces between doubled separators
// are dropped, a trailing separator adds nothing, and an empty string gives no pieces.
TEST(RequestParser, CutsLikeTheBody) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(CRequestParser::Cut("a#b#c", '#'), (V{"a", "b", "c"}));
  EXPECT_EQ(CRequestParser::Cut("a#b#c#", '#'), (V{"a", "b", "c"}));
  EXPECT_EQ(CRequestParser::Cut("#a#b", '#'), (V{"#a#b"}));
  EXPECT_EQ(CRequestParser::Cut("abc", '#'), (V{"abc"}));
  EXPECT_EQ(CRequestParser::Cut("a##b", '#'), (V{"a", "b"}));
  EXPECT_EQ(CRequestParser::Cut("", '#'), V{});
}

// The process-wide parser as request routing uses it: some fields live on
// into later requests, the others are emptied after each one.
TEST(RequestParser, KeepsSomeFieldsAcrossRequests) {
  // This is the same instance that RouteRequest fills, so what it keeps between requests shows
  // here.
  CRequestParser& parser = CRequestParser::Instance();
  std::string first =
      "label=SOF_GetVersion&KeySN=SN42&EncData=E1&szExOid=1.2.3=x&keyin=true&Pwd=123456&"
      "Srcdata=abc&KeyType=SKF";
  RouteRequest(first.data(), first.size());
  std::string second = "label=SOF_GetVersion";
  RouteRequest(second.data(), second.size());

  // Routing clears it after answering; look at the state a third
  // request's operation would see by parsing without clearing.
  parser.Parse("label=SOF_Next");
  const RequestParams& p = parser.Params();
  EXPECT_EQ(p.KeySN, "SN42");
  EXPECT_EQ(p.EncData, "E1");
  // szExOid is cut at the second '=', so 1.2.3=x keeps only 1.2.3.
  EXPECT_EQ(p.szExOid, "1.2.3");
  EXPECT_TRUE(p.keyin);
  EXPECT_EQ(p.label, "SOF_Next");
  EXPECT_EQ(p.Pwd, "");
  EXPECT_EQ(p.Srcdata, "");
  EXPECT_EQ(p.KeyType, "");
  // This Parse went around routing, so it is cleared by hand; otherwise SOF_Next would still be
  // the label when the next request is routed.
  parser.Params().ClearPerRequest();

  std::string third = "KeySN=SN43";
  RouteRequest(third.data(), third.size());
  // A field that is kept between requests is still replaced when a later body sends it.
  EXPECT_EQ(parser.Params().KeySN, "SN43");
  EXPECT_EQ(parser.Params().label, "");
}

// Values of Pwd, OldPwd, NewPwd, Passwd and keys such as xPwd become six asterisks whatever their
// length, even when empty or containing '='. A part with no '=', and the empty part between '&&',
// stay as they are.
TEST(RequestParser, LoggedBodyCarriesNoPin) {
  const struct {
    const char* body;
    const char* logged;
  } cases[] = {
      {"label=SOF_Auth&Pwd=774209&Srcdata=abc", "label=SOF_Auth&Pwd=******&Srcdata=abc"},
      {"OldPwd=111111&NewPwd=222222&Passwd=333333", "OldPwd=******&NewPwd=******&Passwd=******"},
      {"xPwd=1=2&&Pwd=", "xPwd=******&&Pwd=******"},
      {"label=SOF_GetVersion&KeySN=1", "label=SOF_GetVersion&KeySN=1"},
      {"Pwd", "Pwd"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CRequestParser::WithoutPins(c.body), c.logged) << c.body;
}

}  // namespace
