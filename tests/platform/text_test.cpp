/*
 * Tests the GBK and UTF-8 conversions. The strict forms return false and leave no partial output,
 * the lenient forms put one '?' where input cannot be converted, IsValidUtf8 rejects malformed
 * sequences, and GbkPrefixLength cuts only between whole characters.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

using namespace platform::text;

TEST(Text, ChineseRoundTripsThroughGbk) {
  std::string gbk, back;
  ASSERT_TRUE(Utf8ToGbk("证书服务助手 abc", gbk));
  EXPECT_EQ(gbk, "\xD6\xA4\xCA\xE9\xB7\xFE\xCE\xF1\xD6\xFA\xCA\xD6 abc");
  ASSERT_TRUE(GbkToUtf8(gbk, back));
  EXPECT_EQ(back, "证书服务助手 abc");
}

TEST(Text, StrictConversionsRefuseBadInput) {
  // The output starts non-empty to show that a failed conversion clears it.
  std::string out = "left over";
  EXPECT_FALSE(Utf8ToGbk("\xC3\x28", out));  // broken UTF-8
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(Utf8ToGbk("\xF0\x9F\x98\x80", out));  // emoji: no GBK form
  EXPECT_FALSE(GbkToUtf8("\xD6", out));              // lead byte without its trail
  EXPECT_FALSE(GbkToUtf8("\x80\xFF", out));
}

TEST(Text, LenientConversionsReplaceWhatCannotBeConverted) {
  EXPECT_EQ(ToGbk("a\xC3\x28z"), "a?(z");
  // The whole four-byte sequence becomes a single '?', not one per byte.
  EXPECT_EQ(ToGbk("x\xF0\x9F\x98\x80y"), "x?y");
  EXPECT_EQ(FromGbk("\xD6\xA4\xFF"), "证?");
}

TEST(Text, Utf8Validation) {
  struct Case {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"plain", true},         {"证书", true},          {"\xC0\xAF", false} /* overlong */,
      {"\xED\xA0\x80", false} /* surrogate */,         {"\xF4\x90\x80\x80", false},
      {"\xE8\xAF", false} /* truncated */,             {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(Text, GbkPrefixNeverSplitsACharacter) {
  const std::string gbk = "a\xD6\xA4\xCA\xE9";  // "a证书"
  EXPECT_EQ(GbkPrefixLength(gbk, 0), 0u);
  EXPECT_EQ(GbkPrefixLength(gbk, 1), 1u);
  // A limit of 2 ends inside the first two-byte character, so only "a" fits. A limit of 3 takes
  // that character whole, and 99 stops at the string's five bytes.
  EXPECT_EQ(GbkPrefixLength(gbk, 2), 1u);
  EXPECT_EQ(GbkPrefixLength(gbk, 3), 3u);
  EXPECT_EQ(GbkPrefixLength(gbk, 99), 5u);
}
