// Listing the SKF control's keys, and the reformat entry's guards.
#include "assistant/keys/control_keys.h"

#include <gtest/gtest.h>

#include <map>

#include "assistant/keys/reformat_key.h"

namespace {

using platform::dispatch::Variant;

// A control that knows a list of media texts and raises an exception at a
// chosen call.
class FakeControl : public platform::dispatch::Dispatch {
 public:
  // calls counts every Invoke, the failing one too, starting from 0. failAtCall -1 never matches,
  // so nothing fails.
  std::vector<std::string> media;
  int failAtCall = -1;
  int calls = 0;

  int Invoke(int dispid, const std::vector<Variant>& args, Variant& result) override {
    // The post-increment compares the call's own number, so failAtCall 0 fails the very first
    // call, the key count.
    if (calls++ == failAtCall) return platform::dispatch::kException;
    switch (dispid) {
      case skfcontrol::kKeyCount:
        result = Variant(static_cast<int32_t>(media.size()));
        return 0;
      case skfcontrol::kKeyText:
        result = Variant("key");
        return 0;
      case skfcontrol::kMediaText:
        // The first argument is the key index. at() throws when the index is outside media,
        // instead of reading past it.
        result = Variant(media.at(static_cast<size_t>(*args.at(0).ToInt32())));
        return 0;
      default:
        return platform::dispatch::kMemberNotFound;
    }
  }
};

TEST(EnumerateControlKeys, KeepsTheLastMediaTextAndStopsAtAnException) {
  // The rows show two outcomes of an exception. When the count fails (call 0), "old" stays, count
  // becomes 0 and the result is true. When the first media read fails (call 2), media is cleared
  // and the result is false.
  struct Case {
    const char* name;
    std::vector<std::string> media;
    int failAtCall;
    std::string before;
    bool found;
    std::string after;
    int count;
  } cases[] = {
      {"one sm2 key", {"国密IC卡-HT3000-1-(1)"}, -1, "", true, "国密IC卡-HT3000-1-(1)", 1},
      {"last key wins", {"国密IC卡-A-(1)", "HSIC-B"}, -1, "", true, "HSIC-B", 2},
      {"no key keeps the text read before",
       {},
       -1,
       "国密IC卡-old-(0)",
       true,
       "国密IC卡-old-(0)",
       0},
      {"no key and no text", {}, -1, "", false, "", 0},
      {"count fails: nothing changes", {"国密IC卡-A-(1)"}, 0, "old", true, "old", 0},
      // calls: count, text 0, media 0, text 1 (fails)
      {"second key fails", {"国密IC卡-A-(1)", "国密IC卡-B-(2)"}, 3, "", true, "国密IC卡-A-(1)", 1},
      {"first media fails", {"国密IC卡-A-(1)"}, 2, "old", false, "", 0},
  };
  for (const Case& c : cases) {
    FakeControl control;
    control.media = c.media;
    control.failAtCall = c.failAtCall;
    std::string media = c.before;
    // Starts at -1 so that every row, even one with no keys, shows the function writing the count.
    int count = -1;
    EXPECT_EQ(EnumerateControlKeys(control, media, count), c.found) << c.name;
    EXPECT_EQ(media, c.after) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
  }
}

TEST(ReformatKey, RefusesWithoutLibraryAndWithSeveralKeys) {
  // Without a library, ReformatKey answers -8096. With one that reports two keys it answers -8097,
  // and the format function is never called, so formatted stays empty.
  SetFormatLibrary(nullptr);
  EXPECT_EQ(ReformatKey("telusm2"), -8096);

  int keys = 2;
  std::string formatted;
  FormatLibrary library{[&] { return keys; },
                        [&](const std::string& name) {
                          formatted = name;
                          return 0x0A000001;
                        }};
  SetFormatLibrary(&library);
  EXPECT_EQ(ReformatKey("telusm2"), -8097);
  EXPECT_EQ(formatted, "");
  // With exactly one key the call goes through, and the format function's return value is passed
  // back unchanged.
  keys = 1;
  EXPECT_EQ(ReformatKey("telusm2"), 0x0A000001);
  EXPECT_EQ(formatted, "telusm2");
  // Clears the global library pointer before library and the lambdas' captured locals go out of
  // scope.
  SetFormatLibrary(nullptr);
}

}  // namespace
