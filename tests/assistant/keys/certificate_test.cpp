// Loading certificate texts and the items read from them by field code.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <map>

#include "platform/crypt/base64.h"
#include "assistant/keys/current_certificate.h"
#include "platform/clock.h"
#include "tests/assistant/keys/test_certificates.h"

namespace {

using platform::crypt::Base64Encode;
using testcerts::Algorithm;
using testcerts::Utc;

// Sets TZ for one test and restores it afterwards.
class ScopedTimeZone {
 public:
  // Records whether TZ was set and its old value, so that the destructor can bring back exactly
  // that state, including "not set". tzset makes the C library's local-time conversions use the
  // new zone at once, not on some later call.
  explicit ScopedTimeZone(const char* tz) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // Unsets TZ when there was none before, and does not set it to an empty string. It then calls
  // tzset again, so that later tests convert times in the restored zone.
  ~ScopedTimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Fixes the platform clock's "now" at t for the object's lifetime. The destructor hands
// SetNowForTest an empty function in place of the fixed one.
class ScopedNow {
 public:
  explicit ScopedNow(std::time_t t) {
    platform::clock::SetNowForTest([t] { return std::chrono::system_clock::from_time_t(t); });
  }
  ~ScopedNow() { platform::clock::SetNowForTest({}); }
};

// The reference "now" for every days-left expectation in this file.
const std::time_t kNow = Utc(2024, 6, 1, 12, 0, 0);

// A personal RSA/SHA-1 signing certificate with every attribute, including
// an e-mail address, and a serial whose top bit forces a leading zero byte.
testcerts::Recipe PersonRsaSha1() {
  testcerts::Recipe s;
  s.algorithm = Algorithm::kRsaSha1;
  s.subject = {{"C", "CN"},
               {"ST", "北京"},
               {"L", "海淀"},
               {"O", "机构"},
               {"OU", "部门"},
               {"CN", "张三"},
               {"emailAddress", "zs@example.cn"}};
  s.issuer = {{"C", "CN"}, {"O", "Orva CA"}, {"CN", "Orva RSA CA"}};
  s.keyUsage = "digitalSignature,nonRepudiation";
  // 0x8a has its top bit set, so the expected serial text under code 3031 is 008a0102, with a 00
  // byte in front.
  s.serial = {0x8a, 0x01, 0x02};
  s.notBefore = Utc(2023, 12, 31, 20, 30, 5);
  // From kNow (2024-06-01 12:00) to 2025-01-10 16:00 is 214 days to New Year plus 9 more, and 4
  // hours, so code 3043 expects "223".
  s.notAfter = Utc(2025, 1, 10, 16, 0, 0);
  return s;
}

// SHA-256, no key usage, no organisational unit; the issuer's unit and
// common name share one multi-valued component.
testcerts::Recipe CompanyRsaSha256() {
  testcerts::Recipe s;
  s.algorithm = Algorithm::kRsaSha256;
  s.subject = {{"C", "CN"}, {"O", "机构"}, {"CN", "张三"}};
  s.issuer = {
      {"C", "CN"}, {"ST", "Beijing"}, {"O", "Orva CA"}, {"OU", "RSA"}, {"+CN", "Orva RSA CA 2"}};
  s.serial = {0x01, 0x23, 0x45};
  s.notBefore = Utc(2024, 1, 1);
  // Exactly ten days after kNow, hence "10" under code 3043.
  s.notAfter = Utc(2024, 6, 11, 12, 0, 0);
  return s;
}

// SM2 with SM3, an encryption certificate.
testcerts::Recipe EncryptionSm2() {
  testcerts::Recipe s;
  s.algorithm = Algorithm::kSm2Sm3;
  s.subject = {{"C", "CN"},           {"ST", "广东"},   {"L", "深圳"},
               {"O", "奥瓦测试公司"}, {"OU", "财务部"}, {"CN", "王五"}};
  s.issuer = {{"C", "CN"}, {"O", "Orva CA"}, {"CN", "Orva SM2 CA"}};
  s.keyUsage = "keyEncipherment,dataEncipherment";
  s.serial = {0x7f, 0x00, 0x10};
  s.notBefore = Utc(2024, 3, 1, 0, 0, 0);
  // 31 days and 6 hours before kNow. Code 3043 expects "-31", so a past expiry shows as a negative
  // count.
  s.notAfter = Utc(2024, 5, 1, 6, 0, 0);
  return s;
}

// One expectation row. certificate must be one of the keys of the map built in
// EveryCodeForRsaAndSm2Certificates, or the at() lookup there throws.
struct FieldCase {
  const char* certificate;
  int code;
  const char* text;
};

// Expected texts with TZ=UTC and now = 2024-06-01 12:00:00.
const FieldCase kFieldCases[] = {
    {"rsa1", 1001, "2"},
    {"rsa1", 1002, "192"},
    {"rsa1", 1003, "1.2.840.113549.1.1.5"},
    {"rsa1", 2001, "CN=Orva RSA CA, O=Orva CA, C=CN"},
    {"rsa1", 2002, "CN"},
    {"rsa1", 2003, ""},
    {"rsa1", 2004, ""},
    {"rsa1", 2005, "Orva CA"},
    {"rsa1", 2006, ""},
    {"rsa1", 2007, "Orva RSA CA"},
    {"rsa1", 2011, ""},
    {"rsa1", 3001, "E=zs@example.cn, CN=张三, OU=部门, O=机构, L=海淀, S=北京, C=CN"},
    {"rsa1", 3002, "CN"},
    {"rsa1", 3003, "北京"},
    {"rsa1", 3004, "海淀"},
    {"rsa1", 3005, "机构"},
    {"rsa1", 3006, "部门"},
    {"rsa1", 3007, "张三"},
    {"rsa1", 3011, ""},  // written as "E=", searched for as "EMAIL="
    {"rsa1", 3021, ""},
    {"rsa1", 3031, "008a0102"},
    {"rsa1", 3041, "2023-12-31 20:30:05"},
    {"rsa1", 3042, "2025-01-10 16:00:00"},
    {"rsa1", 3043, "223"},
    {"rsa1", 3051, ""},

    {"rsa256", 1002, "0"},
    {"rsa256", 1003, "1.2.840.113549.1.1.11"},
    {"rsa256", 2001, "CN=Orva RSA CA 2, OU=RSA, O=Orva CA, S=Beijing, C=CN"},
    {"rsa256", 2003, "Beijing"},
    {"rsa256", 2006, "RSA"},
    {"rsa256", 2007, "Orva RSA CA 2"},
    {"rsa256", 3001, "CN=张三, O=机构, C=CN"},
    {"rsa256", 3005, "机构"},
    {"rsa256", 3006, ""},
    {"rsa256", 3007, "张三"},
    {"rsa256", 3031, "012345"},
    {"rsa256", 3043, "10"},

    {"sm2", 1001, "2"},
    {"sm2", 1002, "48"},
    {"sm2", 1003, "1.2.156.10197.1.501"},
    {"sm2", 2007, "Orva SM2 CA"},
    {"sm2", 3001, "CN=王五, OU=财务部, O=奥瓦测试公司, L=深圳, S=广东, C=CN"},
    {"sm2", 3003, "广东"},
    {"sm2", 3004, "深圳"},
    {"sm2", 3006, "财务部"},
    {"sm2", 3031, "7f0010"},
    {"sm2", 3041, "2024-03-01 00:00:00"},
    {"sm2", 3042, "2024-05-01 06:00:00"},
    {"sm2", 3043, "-31"},

    {"sm2", 9999, "未知的参数"},
    {"sm2", 0, "未知的参数"},
    {"sm2", 3012, "未知的参数"},
    {"sm2", 2008, "未知的参数"},
};

TEST(CertField, EmptyBeforeAnyLoadExceptUnknownCodes) {
  // CertField keeps the last loaded certificate for the whole process. So this check only means
  // something when no earlier test loaded one, and it skips instead of failing otherwise.
  if (CurrentCertificate()) GTEST_SKIP() << "needs a process in which nothing was loaded";
  for (int code : {1001, 1002, 1003, 2001, 2007, 3001, 3007, 3031, 3041, 3043})
    EXPECT_EQ(CertField(code), "") << code;
  EXPECT_EQ(CertField(9999), "未知的参数");
}

TEST(CertField, EveryCodeForRsaAndSm2Certificates) {
  // Both scoped objects must stay alive across every CertField call below, because date texts
  // depend on TZ and day counts depend on the clock.
  ScopedTimeZone utc("UTC");
  ScopedNow now(kNow);
  std::map<std::string, testcerts::Made> made = {
      {"rsa1", testcerts::Make(PersonRsaSha1())},
      {"rsa256", testcerts::Make(CompanyRsaSha256())},
      {"sm2", testcerts::Make(EncryptionSm2())},
  };
  // The table is grouped by certificate, so a certificate is reloaded only when the name changes.
  // Every code in a group is then read from a single load.
  std::string loaded;
  for (const FieldCase& c : kFieldCases) {
    if (loaded != c.certificate) {
      // Stops the test when a load fails; otherwise every later row would be checked against the
      // wrong certificate.
      ASSERT_TRUE(LoadCertificate(made.at(c.certificate).pem)) << c.certificate;
      loaded = c.certificate;
    }
    EXPECT_EQ(CertField(c.code), c.text) << c.certificate << " code " << c.code;
  }
}

TEST(CertField, DatesAreLocalTime) {
  // CST-8 is eight hours east of UTC, so 2023-12-31 20:30:05 UTC reads 2024-01-01 04:30:05, which
  // moves both the day and the year.
  ScopedTimeZone beijing("CST-8");
  ASSERT_TRUE(LoadCertificate(testcerts::Make(PersonRsaSha1()).pem));
  EXPECT_EQ(CertField(3041), "2024-01-01 04:30:05");
  EXPECT_EQ(CertField(3042), "2025-01-11 00:00:00");

  // A "never expires" certificate: the far date stays exact.
  testcerts::Recipe forever = PersonRsaSha1();
  // Under CST-8, 15:59:59 UTC on the last day of year 9999 becomes 23:59:59 local, the final
  // second of that year. The expectation checks that such a far date converts exactly.
  forever.notAfter = Utc(9999, 12, 31, 15, 59, 59);
  ASSERT_TRUE(LoadCertificate(testcerts::Make(forever).pem));
  EXPECT_EQ(CertField(3042), "9999-12-31 23:59:59");
}

// An attribute is read where one starts in the rendered name: the country is
// not taken from a domain component ("DC=") before it, nor a common name from
// a value that holds "CN=".
TEST(CertField, AttributeIsReadWhereAnAttributeStarts) {
  testcerts::Recipe r = EncryptionSm2();
  // The O value contains "CN=假名", and the subject has no real CN. Code 3007 must therefore be
  // empty, although a plain search for "CN=" would hit inside the organisation.
  r.subject = {{"C", "CN"}, {"O", "机构 CN=假名"}, {"DC", "example"}, {"OU", "部门"}};
  // Rendered in reverse, this issuer reads "CN=Orva SM2 CA, DC=orva, O=Orva CA, C=CN, DC=cn". A
  // search for "C=" that ignored item starts would stop inside "DC=orva", before the real country.
  r.issuer = {{"DC", "cn"}, {"C", "CN"}, {"O", "Orva CA"}, {"DC", "orva"}, {"CN", "Orva SM2 CA"}};
  ASSERT_TRUE(LoadCertificate(testcerts::Make(r).base64));
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {3001, "OU=部门, DC=example, O=机构 CN=假名, C=CN"},
      {3002, "CN"},
      {3005, "机构 CN=假名"},
      {3006, "部门"},
      {3007, ""},
      {2002, "CN"},
      {2005, "Orva CA"},
      {2007, "Orva SM2 CA"},
  };
  for (const Case& c : cases) EXPECT_EQ(CertField(c.code), c.text) << c.code;
}

// Local not-after minus UTC now: a zone east of Greenwich adds its offset.
TEST(CertField, DaysLeftDependsOnTheTimeZone) {
  ScopedNow now(kNow);
  struct Case {
    const char* tz;
    std::time_t notAfter;
    const char* days;
  } cases[] = {
      {"UTC", kNow + 30 * 3600, "1"}, {"CST-8", kNow + 30 * 3600, "2"}, {"UTC", kNow - 3600, "-0"},
      {"CST-8", kNow - 3600, "0"},    {"UTC", kNow - 40 * 3600, "-2"},
  };
  // The expected values are the day difference rounded to the nearest whole day, with the sign
  // kept. Worked cases: +30 h is 1.25 days, giving "1". Under CST-8 the eight extra hours make 38
  // h, or 1.58, giving "2". -1 h is -0.04, giving "-0". -40 h is -1.67, giving "-2".
  for (const Case& c : cases) {
    // The zone's scope covers both the load and the CertField call, so it applies at whichever of
    // them does the local conversion.
    ScopedTimeZone tz(c.tz);
    testcerts::Recipe recipe = EncryptionSm2();
    recipe.notAfter = c.notAfter;
    ASSERT_TRUE(LoadCertificate(testcerts::Make(recipe).base64));
    EXPECT_EQ(CertField(3043), c.days) << c.tz;
  }
}

TEST(LoadCertificate, AcceptsPemWithLfOrCrLfAndBareBase64) {
  testcerts::Made rsa = testcerts::Make(PersonRsaSha1());
  std::string crlf;
  // Every LF becomes CRLF, the final one included.
  for (char ch : rsa.pem) {
    if (ch == '\n') crlf.push_back('\r');
    crlf.push_back(ch);
  }
  testcerts::Made sm2 = testcerts::Make(EncryptionSm2());
  std::string pemOnOneLine =
      "-----BEGIN CERTIFICATE-----\n" + sm2.base64 + "-----END CERTIFICATE-----";

  struct Case {
    std::string name;
    std::string text;
    const char* cn;
  } cases[] = {
      {"pem lf", rsa.pem, "张三"},
      {"bare base64", sm2.base64, "王五"},
      {"pem crlf", crlf, "张三"},
      {"pem without line breaks inside", pemOnOneLine, "王五"},
      {"pem after other text", "subject=...\n" + rsa.pem, "张三"},
  };
  // Each case loads over the previous one, and the holders alternate between 张三 and 王五. A load
  // that quietly kept the old certificate would fail the common-name check.
  for (const Case& c : cases) {
    EXPECT_TRUE(LoadCertificate(c.text)) << c.name;
    EXPECT_EQ(CertField(3007), c.cn) << c.name;
  }
}

TEST(LoadCertificate, AFailedLoadKeepsThePreviousCertificate) {
  testcerts::Made rsa = testcerts::Make(PersonRsaSha1());
  // The certificate that every refused text below must leave in place.
  ASSERT_TRUE(LoadCertificate(rsa.pem));

  std::string spaced = rsa.base64;
  // Offset 40 falls inside the Base64 body, so the space splits the encoded data itself.
  spaced.insert(40, " ");
  std::string noBreakAfterMarker = "-----BEGIN CERTIFICATE-----" +
                                   testcerts::Make(EncryptionSm2()).base64 +
                                   "\n-----END CERTIFICATE-----\n";
  // Half the length, rounded down to a multiple of four, so the cut text is still well-formed
  // Base64. The refusal must then come from the incomplete DER, not from the encoding.
  std::string truncated = rsa.base64.substr(0, rsa.base64.size() / 2 / 4 * 4);
  // A valid PEM padded with kMaxCertificateText newlines. Only the length limit can refuse it, and
  // the ASSERT_GT confirms that the text really passes that limit.
  std::string tooLong = rsa.pem + std::string(kMaxCertificateText, '\n');
  ASSERT_GT(tooLong.size(), kMaxCertificateText);

  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"space in base64", spaced},
      // The character after the marker is skipped, so the first Base64
      // symbol is lost and the rest no longer decodes.
      {"no line break after marker", noBreakAfterMarker},
      {"not a certificate",
       Base64Encode(reinterpret_cast<const unsigned char*>("hello world!"), 12)},
      {"truncated der", truncated},
      {"longer than 4095 characters", tooLong},
      {"markers only", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n"},
  };
  // After every refused text, CertField still reports 张三 from the load above: a failed load
  // neither empties nor replaces the current certificate.
  for (const Case& c : cases) {
    EXPECT_FALSE(LoadCertificate(c.text)) << c.name;
    EXPECT_EQ(CertField(3007), "张三") << c.name;
  }
}

}  // namespace
