// The words a host shows for a component's error code: the system's text,
// a component's own range counted from its start, anything else by number.
#include "platform/dispatch/error_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorText, KnownRangeAndUnknownCodes) {
  struct Case {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0x80090016u, "密钥集不存在"},
      {0x80040154u, "没有注册类"},
      {0x80040200u, "IDispatch error #0"},
      {0x80040203u, "IDispatch error #3"},
      {0x8004FFFFu, "IDispatch error #65023"},
      {0x800401FFu, "Unknown error 0x800401FF"},
      {0x80050000u, "Unknown error 0x80050000"},
      {0x00000001u, "Unknown error 0x1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::dispatch::ErrorMessage(static_cast<int>(c.code)), c.text)
        << std::hex << c.code;
  }
}

}  // namespace
