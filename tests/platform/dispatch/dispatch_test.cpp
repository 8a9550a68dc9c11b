// Variants, factories by class id, and component libraries.
#include "platform/dispatch/dispatch.h"

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

using platform::dispatch::Variant;

TEST(Variant, CoercesOnlyWhereTheMeaningIsPlain) {
  struct Case {
    const char* name;
    Variant v;
    std::optional<int32_t> asInt;
    std::optional<std::string> asText;
    std::optional<bool> asBool;
  } cases[] = {
      {"empty", Variant(), std::nullopt, std::nullopt, std::nullopt},
      {"int", Variant(int32_t{-42}), -42, "-42", true},
      {"zero", Variant(int32_t{0}), 0, "0", false},
      {"bool", Variant(true), 1, std::nullopt, true},
      {"decimal text", Variant("17"), 17, "17", std::nullopt},
      {"text", Variant("国密IC卡"), std::nullopt, "国密IC卡", std::nullopt},
      {"number with tail", Variant("17a"), std::nullopt, "17a", std::nullopt},
      {"empty text", Variant(""), std::nullopt, "", std::nullopt},
      {"out of range", Variant("4294967296"), std::nullopt, "4294967296", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.v.ToInt32(), c.asInt) << c.name;
    EXPECT_EQ(c.v.ToString(), c.asText) << c.name;
    EXPECT_EQ(c.v.ToBool(), c.asBool) << c.name;
  }
}

class Echo : public platform::dispatch::Dispatch {
 public:
  int Invoke(int dispid, const std::vector<Variant>& args, Variant& result) override {
    if (dispid != 1) return platform::dispatch::kMemberNotFound;
    result = args.empty() ? Variant() : args[0];
    return platform::dispatch::kOk;
  }
};

TEST(Dispatch, MakesObjectsByClassIdInAnySpelling) {
  platform::dispatch::RegisterFactory("{118e3da4-b455-482f-a556-e6e410a8bd1b}",
                                      [] { return std::make_unique<Echo>(); });
  auto object = platform::dispatch::CreateInstance("118E3DA4-B455-482F-A556-E6E410A8BD1B");
  ASSERT_TRUE(object);
  Variant result;
  EXPECT_EQ(object->Invoke(1, {Variant("x")}, result), platform::dispatch::kOk);
  EXPECT_EQ(result, Variant("x"));
  EXPECT_EQ(object->Invoke(2, {}, result), platform::dispatch::kMemberNotFound);

  EXPECT_FALSE(platform::dispatch::CreateInstance("{00000000-0000-0000-0000-000000000000}"));
  platform::dispatch::UnregisterFactory("{118E3DA4-B455-482F-A556-E6E410A8BD1B}");
  EXPECT_FALSE(platform::dispatch::CreateInstance("{118E3DA4-B455-482F-A556-E6E410A8BD1B}"));
}

TEST(Dispatch, RefusesLibrariesThatAreMissingOrNoComponents) {
  EXPECT_FALSE(platform::dispatch::LoadComponentLibrary("NoSuchComponent.dll"));
  // A real shared library without the registration export.
  EXPECT_FALSE(platform::dispatch::LoadComponentLibrary("libz.so.1"));
}

}  // namespace
