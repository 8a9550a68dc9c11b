// Variants, factories by class id, and component libraries.
#include "platform/dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "platform/paths.h"
#include "platform/registry/registry.h"
#include "tests/platform/dispatch/fixtures/probe_component.h"
#include "tests/support/test_env.h"

namespace {

using platform::dispatch::Variant;

// Each row gives a Variant and what ToInt32, ToString and ToBool must return, with nullopt where
// no coercion is expected. The text "17a" keeps its text but has no integer. "4294967296" lies
// beyond the int32 range, so it has no integer either.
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
  // Streaming the case name labels every failure with its row. All three coercions run on every
  // row, so each row must state all three outcomes.
  for (const Case& c : cases) {
    EXPECT_EQ(c.v.ToInt32(), c.asInt) << c.name;
    EXPECT_EQ(c.v.ToString(), c.asText) << c.name;
    EXPECT_EQ(c.v.ToBool(), c.asBool) << c.name;
  }
}

// A double yields an int32 only when it is whole and inside the int32 range: 3.0 gives 3 and
// 2147483647.0 gives the maximum, but 2147483648.0, one past it, gives none. Text yields a double
// only when the whole string is a finite number, so "1e2" gives 100 while " 1.5", "1,5", "inf" and
// "nan" give none.
TEST(Variant, NumbersCoerceWhereTheMeaningIsPlain) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Variant v;
    std::optional<int32_t> asInt;
    std::optional<double> asDouble;
    std::optional<std::string> asText;
    std::optional<bool> asBool;
  } cases[] = {
      {"points", Variant(40.5), std::nullopt, 40.5, "40.5", true},
      {"whole number", Variant(3.0), 3, 3.0, "3", true},
      {"negative", Variant(-12.25), std::nullopt, -12.25, "-12.25", true},
      {"zero", Variant(0.0), 0, 0.0, "0", false},
      {"largest int", Variant(2147483647.0), 2147483647, 2147483647.0, "2147483647", true},
      {"smallest int", Variant(-2147483648.0), INT32_MIN, -2147483648.0, "-2147483648", true},
      {"past int", Variant(2147483648.0), std::nullopt, 2147483648.0, "2147483648", true},
      {"tiny", Variant(0.1), std::nullopt, 0.1, "0.1", true},
      {"infinite", Variant(inf), std::nullopt, inf, std::nullopt, true},
      {"int", Variant(int32_t{-7}), -7, -7.0, "-7", true},
      {"bool", Variant(false), 0, 0.0, std::nullopt, false},
      {"text of points", Variant("40.5"), std::nullopt, 40.5, "40.5", std::nullopt},
      {"text of an int", Variant("40"), 40, 40.0, "40", std::nullopt},
      {"exponent", Variant("1e2"), std::nullopt, 100.0, "1e2", std::nullopt},
      {"text inf", Variant("inf"), std::nullopt, std::nullopt, "inf", std::nullopt},
      {"text nan", Variant("nan"), std::nullopt, std::nullopt, "nan", std::nullopt},
      {"leading space", Variant(" 1.5"), std::nullopt, std::nullopt, " 1.5", std::nullopt},
      {"decimal comma", Variant("1,5"), std::nullopt, std::nullopt, "1,5", std::nullopt},
      {"empty", Variant(), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.v.ToInt32(), c.asInt) << c.name;
    EXPECT_EQ(c.v.ToDouble(), c.asDouble) << c.name;
    EXPECT_EQ(c.v.ToString(), c.asText) << c.name;
    EXPECT_EQ(c.v.ToBool(), c.asBool) << c.name;
  }
  // Not a number stays one, but has no integer, text or truth value.
  const Variant notANumber(nan);
  // NaN cannot sit in the table because EXPECT_EQ compares with ==, and NaN never equals itself.
  // So its presence is asserted first and its value checked with isnan.
  ASSERT_TRUE(notANumber.ToDouble());
  EXPECT_TRUE(std::isnan(*notANumber.ToDouble()));
  EXPECT_EQ(notANumber.ToInt32(), std::nullopt);
  EXPECT_EQ(notANumber.ToString(), std::nullopt);
  EXPECT_EQ(notANumber.ToBool(), std::nullopt);
  // A float literal is a number, not an integer or a boolean.
  EXPECT_EQ(Variant(40.5f).type(), Variant::Type::kDouble);
  EXPECT_EQ(Variant(1).type(), Variant::Type::kInt32);
  EXPECT_NE(Variant(1), Variant(1.0));
}

// Member id 1 echoes the first argument, or returns an empty Variant when called with none; any
// other id gives kMemberNotFound. Only Invoke is overridden, so property and name lookups keep the
// base class behaviour.
class Echo : public platform::dispatch::Dispatch {
 public:
  int Invoke(int dispid, const std::vector<Variant>& args, Variant& result) override {
    if (dispid != 1) return platform::dispatch::kMemberNotFound;
    result = args.empty() ? Variant() : args[0];
    return platform::dispatch::kOk;
  }
};

// The factory is registered under a lower-case braced id and created by an upper-case unbraced
// one, so class ids are matched regardless of case and braces.
TEST(Dispatch, MakesObjectsByClassIdInAnySpelling) {
  platform::dispatch::RegisterFactory("{118e3da4-b455-482f-a556-e6e410a8bd1b}",
                                      [] { return std::make_unique<Echo>(); });
  auto object = platform::dispatch::CreateInstance("118E3DA4-B455-482F-A556-E6E410A8BD1B");
  ASSERT_TRUE(object);
  Variant result;
  EXPECT_EQ(object->Invoke(1, {Variant("x")}, result), platform::dispatch::kOk);
  EXPECT_EQ(result, Variant("x"));
  EXPECT_EQ(object->Invoke(2, {}, result), platform::dispatch::kMemberNotFound);

  // An id with no factory yields null. Unregistering with yet another spelling also takes effect,
  // so removal normalises the id the same way registration does.
  EXPECT_FALSE(platform::dispatch::CreateInstance("{00000000-0000-0000-0000-000000000000}"));
  platform::dispatch::UnregisterFactory("{118E3DA4-B455-482F-A556-E6E410A8BD1B}");
  EXPECT_FALSE(platform::dispatch::CreateInstance("{118E3DA4-B455-482F-A556-E6E410A8BD1B}"));
}

// The base behaviour seen through Echo: both property calls and the name lookup fail and leave
// their output arguments alone, which the sentinels "unchanged" and -1 prove.
TEST(Dispatch, AnObjectWithoutPropertiesOrNamesSaysSo) {
  Echo echo;
  Variant value("unchanged");
  int dispid = -1;
  EXPECT_EQ(echo.GetProperty(1, value), platform::dispatch::kMemberNotFound);
  EXPECT_EQ(echo.PutProperty(1, Variant(1.5)), platform::dispatch::kMemberNotFound);
  EXPECT_EQ(echo.IdOfName("Echo", dispid), platform::dispatch::kUnknownName);
  EXPECT_EQ(value, Variant("unchanged"));
  EXPECT_EQ(dispid, -1);
}

// A name that resolves to no file and a real library lacking the registration export must both be
// refused.
TEST(Dispatch, RefusesLibrariesThatAreMissingOrNoComponents) {
  EXPECT_FALSE(platform::dispatch::LoadComponentLibrary("NoSuchComponent.dll"));
  // A real shared library without the registration export.
  EXPECT_FALSE(platform::dispatch::LoadComponentLibrary("libz.so.1"));
}

// The probe component's library sits in the system folder; only the
// registry says where, so the object can be made only through it.
class RegisteredComponent : public testing::Test {
 protected:
  // Copies the probe into the system folder under the registered name. skip_existing keeps any
  // copy made earlier in this process, since both tests of the fixture run this.
  void SetUp() override {
    const std::string system = platform::paths::SystemFolder();
    platform::paths::MakeDirs(system);
    // Never over a copy this process has loaded already: rewriting a mapped
    // library in place breaks the code running from it.
    std::filesystem::copy_file(testenv::LibDir() + "/probe_component.so",
                               system + "/ProbeComponent.so",
                               std::filesystem::copy_options::skip_existing);
  }
};

TEST_F(RegisteredComponent, IsMadeFromTheLibraryTheRegistryNames) {
  namespace disp = platform::dispatch;
  using namespace probe_component;
  // Before registration the id must not resolve, so the later success can only come through the
  // registry entry and the library it names.
  EXPECT_FALSE(disp::CreateInstance(kClassId)) << "made without a registration";
  ASSERT_EQ(disp::RegisterClassLibrary(kClassId, "C:\\Windows\\System32\\ProbeComponent.dll", kProgId),
            0);
  // The lookup takes a bare lower-case id, and the result is the path exactly as registered, in
  // its drive-letter form.
  EXPECT_EQ(disp::LibraryOfClass("5b1f7c2e-9a40-4d7b-8e21-3c6a0f9d1e47"),
            "C:\\Windows\\System32\\ProbeComponent.dll");
  std::unique_ptr<disp::Dispatch> object = disp::CreateInstance(kClassId);
  ASSERT_TRUE(object);

  // Members by name in any spelling, then properties and a method by id.
  struct Name {
    const char* name;
    int status;
    int dispid;
  } names[] = {{"Width", disp::kOk, kWidth},
               {"SCALE", disp::kOk, kScale},
               {"name", disp::kOk, kName},
               {"Height", disp::kUnknownName, -1},
               {"", disp::kUnknownName, -1}};
  for (const Name& n : names) {
    int dispid = -1;
    EXPECT_EQ(object->IdOfName(n.name, dispid), n.status) << n.name;
    EXPECT_EQ(dispid, n.dispid) << n.name;
  }

  // The rows run in order on one object, checking Width after each. An integer and numeric text
  // are stored as doubles, so 12 reads back as 12.0. A failed put keeps the last stored 7.25, and
  // a put to the read-only Name or unknown id 99 gives kMemberNotFound.
  struct Put {
    const char* what;
    int dispid;
    Variant value;
    int status;
    Variant widthAfter;
  } puts[] = {
      {"points", kWidth, Variant(40.5), disp::kOk, Variant(40.5)},
      {"an integer", kWidth, Variant(int32_t{12}), disp::kOk, Variant(12.0)},
      {"text of a number", kWidth, Variant("7.25"), disp::kOk, Variant(7.25)},
      {"text of no number", kWidth, Variant("wide"), disp::kTypeMismatch, Variant(7.25)},
      {"a read-only property", kName, Variant("other"), disp::kMemberNotFound, Variant(7.25)},
      {"no such member", 99, Variant(1.0), disp::kMemberNotFound, Variant(7.25)},
  };
  for (const Put& p : puts) {
    EXPECT_EQ(object->PutProperty(p.dispid, p.value), p.status) << p.what;
    Variant width;
    EXPECT_EQ(object->GetProperty(kWidth, width), disp::kOk);
    EXPECT_EQ(width, p.widthAfter) << p.what;
  }
  Variant name, scaled;
  EXPECT_EQ(object->GetProperty(kName, name), disp::kOk);
  EXPECT_EQ(name, Variant("probe"));
  EXPECT_EQ(object->GetProperty(99, name), disp::kMemberNotFound);
  // Width is 7.25 from the last successful put, and Scale with 2 is expected to give 14.5, that is
  // 7.25 × 2.
  EXPECT_EQ(object->Invoke(kScale, {Variant(int32_t{2})}, scaled), disp::kOk);
  EXPECT_EQ(scaled, Variant(14.5));

  // By program id, too; each object has its own state.
  std::string classId;
  // A lower-case program id still maps to kClassId, and CreateInstance accepts a program id as
  // well as a class id.
  ASSERT_TRUE(disp::ClassIdOfProgId("orva.probecomponent", classId));
  EXPECT_EQ(classId, kClassId);
  std::unique_ptr<disp::Dispatch> second = disp::CreateInstance(kProgId);
  ASSERT_TRUE(second);
  Variant width;
  // The second object starts with Width 0.0 while the first holds 7.25, so state belongs to each
  // object.
  EXPECT_EQ(second->GetProperty(kWidth, width), disp::kOk);
  EXPECT_EQ(width, Variant(0.0));
  EXPECT_FALSE(disp::ClassIdOfProgId("Orva.NoSuchComponent", classId));
  EXPECT_FALSE(disp::CreateInstance("Orva.NoSuchComponent"));
}

// A class whose registered library cannot be loaded is still made from a
// factory the program registered itself.
TEST_F(RegisteredComponent, FallsBackToTheFactoryWhenTheLibraryIsMissing) {
  namespace disp = platform::dispatch;
  // The named library file does not exist, so creation fails until a factory is registered for the
  // same id, and then succeeds. The factory is removed at the end so the id does not carry into
  // other tests.
  const char* classId = "{0D6E3B52-7F1A-4C88-9B0E-2A4F6C8D1E33}";
  ASSERT_EQ(disp::RegisterClassLibrary(classId, "C:\\Windows\\System32\\Missing.dll"), 0);
  EXPECT_FALSE(disp::CreateInstance(classId));
  disp::RegisterFactory(classId, [] { return std::make_unique<Echo>(); });
  EXPECT_TRUE(disp::CreateInstance(classId));
  disp::UnregisterFactory(classId);
}

}  // namespace
