// The key type catalogue, the per-operation support table and the current key.
#include "assistant/keys/key_type.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyTypeCatalogue, HoldsEveryModelWithItsLibraries) {
  struct Row {
    int code;
    const char* name;
    const char* tag;
    const char* skf;
    const char* pkcs11;
    const char* csp;
  } rows[] = {
      {2603, "海泰3.0", "ht", "SKFAPI20050.dll", "HtPkcs1120050.dll",
       "HaiTai Cryptographic Service Provider 20050"},
      {2604, "华申3.0", "hs", "SKF_HD_APP.dll", "hdpkcs11_jit.dll",
       "HSIC Cryptographic Service Provider v1.0"},
      {2804, "海泰20575", "ht20575", "GXCASKF_HT.dll", "", ""},
      {2805, "华申XS", "hsxs", "SKF_APP_XS.dll", "", ""},
      {2433, "", "", "", "ShuttleCsp11_3003.dll", "EnterSafe ePass3003 CSP v1.0"},
      {2434, "", "", "", "teluftp11d.dll", "FTsafe CSP for TELU Internal v1.0"},
      {2803, "", "", "", "", "Longmai mToken GM3000 CSP V1.1"},
  };
  // Comparing the count with the table makes an added or dropped catalogue entry fail here, since
  // the loop below checks only the codes listed.
  ASSERT_EQ(KeyTypeCatalogue().size(), std::size(rows));
  for (const Row& r : rows) {
    // ASSERT_TRUE ends the whole test on an uncatalogued code, so t is never dereferenced when it
    // is empty.
    auto t = KeyTypeByCode(r.code);
    ASSERT_TRUE(t) << r.code;
    EXPECT_EQ(t->displayName, r.name) << r.code;
    EXPECT_EQ(t->tag, r.tag) << r.code;
    EXPECT_EQ(SkfLibraryFor(r.code), r.skf) << r.code;
    EXPECT_EQ(Pkcs11LibraryFor(r.code), r.pkcs11) << r.code;
    EXPECT_EQ(CspNameFor(r.code), r.csp) << r.code;
  }
  // Codes just outside the catalogue (2600 below 2603, 2806 above 2805), as well as 0 and -1, give
  // no entry and empty names rather than an error.
  for (int unknown : {0, -1, 2600, 2806}) {
    EXPECT_FALSE(KeyTypeByCode(unknown)) << unknown;
    EXPECT_EQ(SkfLibraryFor(unknown), "");
    EXPECT_EQ(Pkcs11LibraryFor(unknown), "");
    EXPECT_EQ(CspNameFor(unknown), "");
  }
}

// Tag lookup is exact and knows only two tags: "HT" and "ht " with a trailing space fail. "hs" and
// "hsxs" fail too, although the catalogue gives those tags to 2604 and 2805.
TEST(KeyTypeCatalogue, RefreshKnowsOnlyTwoTagsAndUsbTwoPairs) {
  EXPECT_EQ(KeyTypeByTag("ht20575"), 2804);
  EXPECT_EQ(KeyTypeByTag("ht"), 2603);
  for (const char* tag : {"hs", "hsxs", "", "HT", "ht "}) EXPECT_FALSE(KeyTypeByTag(tag)) << tag;

  // The vendor ID is matched without regard to case ("D44F" works), but both IDs must match as a
  // pair. So "d44f" with "0003" gives 0, and any unknown pair gives 0 rather than an error.
  EXPECT_EQ(KeyTypeForUsb("d44f", "0803"), 2804);
  EXPECT_EQ(KeyTypeForUsb("5448", "0003"), 2603);
  EXPECT_EQ(KeyTypeForUsb("D44F", "0803"), 2804);
  EXPECT_EQ(KeyTypeForUsb("d44f", "0003"), 0);
  EXPECT_EQ(KeyTypeForUsb("1677", "0101"), 0);
  EXPECT_EQ(KeyTypeForUsb("1d99", "0001"), 0);
}

// kRsaRequestAndInstall answers kCsp even for 2804 and 2805, whose CSP name is empty, so the
// access is not refused while the library is "". The other operations refuse a code whose library
// of that kind is missing, and kReadKey refuses 2433.
TEST(KeyTypeCatalogue, AnswersEveryPerOperationQuestion) {
  using Op = KeyOperation;
  using A = KeyAccess;
  struct Case {
    Op op;
    int code;
    A access;
    const char* library;
  } cases[] = {
      {Op::kReadKey, 2603, A::kSkf, "SKFAPI20050.dll"},
      {Op::kReadKey, 2604, A::kSkf, "SKF_HD_APP.dll"},
      {Op::kReadKey, 2804, A::kSkf, "GXCASKF_HT.dll"},
      {Op::kReadKey, 2805, A::kSkf, "SKF_APP_XS.dll"},
      {Op::kReadKey, 2433, A::kRefused, ""},

      {Op::kPinDialogs, 2603, A::kSkf, "SKFAPI20050.dll"},
      {Op::kPinDialogs, 2604, A::kRefused, ""},
      {Op::kPinDialogs, 2804, A::kSkf, "GXCASKF_HT.dll"},
      {Op::kPinDialogs, 2805, A::kSkf, "SKF_APP_XS.dll"},

      {Op::kUnlockWithAdminPin, 2603, A::kSkf, "SKFAPI20050.dll"},
      {Op::kUnlockWithAdminPin, 2604, A::kRefused, ""},
      {Op::kUnlockWithAdminPin, 2804, A::kSkf, "GXCASKF_HT.dll"},
      {Op::kUnlockWithAdminPin, 2805, A::kSkf, "SKF_APP_XS.dll"},

      {Op::kInstallWithoutPin, 2603, A::kSkf, "SKFAPI20050.dll"},
      {Op::kInstallWithoutPin, 2604, A::kSkf, "SKF_HD_APP.dll"},
      {Op::kInstallWithoutPin, 2804, A::kRefused, ""},
      {Op::kInstallWithoutPin, 2805, A::kRefused, ""},

      {Op::kRenewByPkcs11, 2603, A::kPkcs11, "HtPkcs1120050.dll"},
      {Op::kRenewByPkcs11, 2604, A::kPkcs11, "hdpkcs11_jit.dll"},
      {Op::kRenewByPkcs11, 2804, A::kRefused, ""},
      {Op::kRenewByPkcs11, 2805, A::kRefused, ""},
      {Op::kRenewByPkcs11, 2433, A::kPkcs11, "ShuttleCsp11_3003.dll"},
      {Op::kRenewByPkcs11, 2434, A::kPkcs11, "teluftp11d.dll"},

      {Op::kRsaRequestAndInstall, 2603, A::kCsp, "HaiTai Cryptographic Service Provider 20050"},
      {Op::kRsaRequestAndInstall, 2604, A::kCsp, "HSIC Cryptographic Service Provider v1.0"},
      {Op::kRsaRequestAndInstall, 2804, A::kCsp, ""},
      {Op::kRsaRequestAndInstall, 2805, A::kCsp, ""},
      {Op::kRsaRequestAndInstall, 2433, A::kCsp, "EnterSafe ePass3003 CSP v1.0"},
      {Op::kRsaRequestAndInstall, 2803, A::kCsp, "Longmai mToken GM3000 CSP V1.1"},
  };
  for (const Case& c : cases) {
    OperationSupport s = SupportFor(c.op, c.code);
    EXPECT_EQ(s.access, c.access) << int(c.op) << " " << c.code;
    EXPECT_EQ(s.library, c.library) << int(c.op) << " " << c.code;
  }
  // After a removal the code is 0, which no operation serves.
  for (Op op : {Op::kReadKey, Op::kPinDialogs, Op::kUnlockWithAdminPin, Op::kInstallWithoutPin,
                Op::kRenewByPkcs11, Op::kRsaRequestAndInstall}) {
    // Code 0 is refused even by kRsaRequestAndInstall, which still answers kCsp for 2804 and 2805
    // with an empty name.
    EXPECT_EQ(SupportFor(op, 0).access, A::kRefused);
    EXPECT_EQ(SupportFor(op, 0).library, "");
  }
}

TEST(CurrentKeyType, ArrivalStoresTheModelAndRemovalOnlyTheCode) {
  // The current key is process-wide state that starts at 0 with an empty name and tag; the last
  // line of this test sets it back to 0 for whatever runs next.
  EXPECT_EQ(CurrentKeyType(), 0);
  EXPECT_EQ(CurrentKeyTypeName(), "");
  EXPECT_EQ(CurrentKeyTypeTag(), "");

  SelectKeyType(2804, 1);
  EXPECT_EQ(CurrentKeyType(), 2804);
  EXPECT_EQ(CurrentKeyTypeName(), "海泰20575");
  EXPECT_EQ(CurrentKeyTypeTag(), "ht20575");

  // An uncatalogued code never becomes the current key.
  SelectKeyType(1234, 1);
  EXPECT_EQ(CurrentKeyType(), 2804);

  SelectKeyType(2603, 0);
  EXPECT_EQ(CurrentKeyType(), 0);
  // After SelectKeyType(2603, 0) the name is still that of 2804, because a removal does not look
  // up the code it is given.
  EXPECT_EQ(CurrentKeyTypeName(), "海泰20575");
  EXPECT_EQ(CurrentKeyTypeTag(), "ht20575");

  SelectKeyType(2603, 2);
  EXPECT_EQ(CurrentKeyType(), 2603);
  EXPECT_EQ(CurrentKeyTypeName(), "海泰3.0");
  SelectKeyType(0, 0);
}

// The text is a fixed marker, then the name, then "-(", the serial and ")". Empty inputs keep
// every separator, giving "国密IC卡--()".
TEST(MediaDescription, MarksAnSm2Key) {
  EXPECT_EQ(MediaDescription("HaiTai UKey 1", "HT0123456789"),
            "国密IC卡-HaiTai UKey 1-(HT0123456789)");
  EXPECT_EQ(MediaDescription("", ""), "国密IC卡--()");
}

}  // namespace
