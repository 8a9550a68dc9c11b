// The CSP operations of the renewal and issue flows on the soft key's
// provider: the purge as a table of container kinds, the deletion of the
// listed containers, the provider count check, and the platform version
// they go by.
#include "assistant/keys/csp_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "assistant/core/platform_version.h"
#include "assistant/keys/reformat_key.h"
#include "platform/csp/csp.h"
#include "platform/csp/software_providers.h"
#include "platform/paths.h"
#include "platform/registry/registry.h"
#include "platform/registry/system_version.h"
#include "sim/ukey/store/key_store.h"
#include "tests/assistant/assistant_log.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace {

namespace csp = platform::csp;
namespace reg = platform::registry;

constexpr char kHaiTai[] = "HaiTai Cryptographic Service Provider 20050";

std::vector<std::string> Containers(const std::string& serial) {
  std::shared_ptr<const ukey::store::Key> key;
  EXPECT_EQ(ukey::store::KeyStore().Snapshot(serial, key), 0u);
  std::vector<std::string> names;
  if (key)
    for (const auto& c : key->apps[0].containers) names.push_back(c.name);
  return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A certificate the key holds that is no certificate at all, as a damaged
// key may hold it (the key's own checks would refuse it).
void SpoilCertificate(const std::string& serial, const std::string& container, bool sign) {
  ASSERT_EQ(ukey::store::KeyStore().Modify(serial,
                                           [&](ukey::store::Key& k, bool&) -> uint32_t {
                                             auto* c = k.apps[0].FindContainer(container);
                                             if (!c) return 1;
                                             (sign ? c->signCert : c->encCert) = {0x30, 0x03, 1,
                                                                                  2, 3};
                                             return 0;
                                           }),
            0u);
}

class CspOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(softukey::InstallLibraries());
    csp::SetPinPrompt([](const std::string&, std::string& pin) {
      pin = "774209";
      return true;
    });
  }
  void TearDown() override { csp::SetPinPrompt(nullptr); }
};

struct Kind {
  const char* container;
  std::string certify;  // ukey certify options; "empty": an empty container
  int spoil;            // 1: the signing certificate is no certificate, 2: the exchange one
  bool kept;
};

// A container is deleted when each of its certificates carries an authority
// key identifier or is absent; SM2 containers are no provider's.
const Kind kKinds[] = {
    {"BOTH_AKI", "", 0, false},
    {"SIGN_NO_AKI", "--without-aki sign", 0, true},
    {"ENC_NO_AKI", "--without-aki enc", 0, true},
    {"NO_AKI", "--without-aki both", 0, true},
    {"SIGNONLY_AKI", "--sign-only", 0, false},
    {"SIGNONLY_NO_AKI", "--sign-only --without-aki sign", 0, true},
    {"KEYS_ONLY", "--no-certs", 0, false},
    {"EMPTY", "empty", 0, false},
    {"BAD_SIGN", "--without-aki enc", 1, true},
    {"BAD_ENC", "", 2, true},
};

TEST_F(CspOperations, PurgeDeletesContainersWhoseCertificatesAllCarryAnAuthorityKeyId) {
  std::string serial = softukey::MakeKey(2603, "--alg rsa --bits 1024 --container GM");
  ASSERT_FALSE(serial.empty());
  std::vector<std::string> rsa;
  for (const Kind& k : kKinds) {
    std::string out;
    std::string args = k.certify == "empty"
                           ? "add-container " + std::string(k.container) + " " + serial
                           : "certify " + serial + " --container " + k.container +
                                 " --alg rsa --bits 1024 " + k.certify;
    ASSERT_EQ(softukey::Run(args, &out), 0) << out;
    if (k.spoil) {
      SpoilCertificate(serial, k.container, k.spoil == 1);
    }
    rsa.push_back(k.container);
  }
  ASSERT_EQ(softukey::Run("certify " + serial + " --container GM --alg sm2"), 0);

  EXPECT_EQ(PurgeCspContainers(kHaiTai), 0);
  EXPECT_EQ(ListedContainers(), rsa) << "every container the provider listed";
  std::vector<std::string> left = Containers(serial);
  for (const Kind& k : kKinds) EXPECT_EQ(Has(left, k.container), k.kept) << k.container;
  EXPECT_TRUE(Has(left, "GM"));

  // The listed containers go, kept ones included; the SM2 one stays.
  EXPECT_EQ(DeleteListedContainers(kHaiTai, "RSA"), 0);
  EXPECT_EQ(Containers(serial), std::vector<std::string>{"GM"});
}

TEST_F(CspOperations, PurgeAnswersWithThePlatformsErrors) {
  EXPECT_EQ(PurgeCspContainers(kHaiTai), static_cast<int>(csp::kScardNoSmartcard));
  EXPECT_TRUE(ListedContainers().empty());
  EXPECT_EQ(PurgeCspContainers("No Such Provider"), static_cast<int>(csp::kNteKeysetNotDef));
  // A key whose only container is an SM2 one lists nothing.
  softukey::MakeKey(2603);
  EXPECT_EQ(PurgeCspContainers(kHaiTai), static_cast<int>(csp::kErrorNoMoreItems));
}

TEST_F(CspOperations, Sm2KeysLeaveTheDeletionToTheFormatLibrary) {
  // A container the purge keeps, so that only the deletion could take it.
  std::string serial = softukey::MakeKey(2603, "--alg rsa --bits 1024 --without-aki sign");
  ASSERT_EQ(PurgeCspContainers(kHaiTai), 0);
  ASSERT_EQ(ListedContainers(), std::vector<std::string>{"ZERE_ECC"});
  // Without the key's format library (the soft key installs one) nothing is
  // deleted.
  std::remove(platform::paths::Join(platform::paths::SystemFolder(), "UKeyFormat.so").c_str());
  EXPECT_EQ(DeleteListedContainers(kHaiTai, "国密IC卡-HT3000-(1)"), kReformatNoLibrary);
  std::vector<std::string> asked;
  FormatLibrary library{[] { return 1; },
                        [&](const std::string& app) {
                          asked.push_back(app);
                          return 0;
                        }};
  SetFormatLibrary(&library);
  EXPECT_EQ(DeleteListedContainers(kHaiTai, "国密IC卡-HT3000-(1)"), 0);
  SetFormatLibrary(nullptr);
  EXPECT_EQ(asked, std::vector<std::string>{"ZERE_ECC"});
  EXPECT_EQ(Containers(serial), std::vector<std::string>{"ZERE_ECC"});
}

TEST(PlatformVersion, ReadFromTheRegistryWhichTheFirstReadFills) {
  EXPECT_EQ(reg::OpenKey(reg::Root::kLocalMachine, reg::kWindowsVersionKey), reg::kNotFound);
  EXPECT_DOUBLE_EQ(PlatformVersion(), 6.1);
  reg::Value v;
  ASSERT_EQ(reg::GetValue(reg::Root::kLocalMachine, reg::kWindowsVersionKey, "CurrentVersion", v),
            reg::kOk);
  EXPECT_EQ(v.text(), "6.1");
  // A machine that says otherwise keeps its word.
  ASSERT_EQ(reg::SetValue(reg::Root::kLocalMachine, reg::kWindowsVersionKey, "CurrentVersion",
                          reg::Value::String("5.1")),
            reg::kOk);
  EXPECT_EQ(reg::SystemVersionText(), "5.1");
  EXPECT_DOUBLE_EQ(PlatformVersion(), 6.1) << "one value for the process";
  SetPlatformVersion(5.1);
  EXPECT_DOUBLE_EQ(PlatformVersion(), 5.1);
  EXPECT_DOUBLE_EQ(ParsePlatformVersion("10.0"), 10.0);
}

struct CheckCase {
  const char* name;
  double version;
  std::vector<std::string> removed;  // software providers taken away ("*": all)
  bool vendors;                      // the soft key's providers registered too
  bool damaged;                      // the machine's hive is no hive
  bool expected;
  const char* log;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.name;
}

const CheckCase kChecks[] = {
    {"HealthyInstall", 6.1, {}, false, false, true, nullptr},
    {"ThreeProvidersAreTooFew", 6.1,
     {"Microsoft Base Cryptographic Provider v1.0",
      "Microsoft Base DSS and Diffie-Hellman Cryptographic Provider",
      "Microsoft Base DSS Cryptographic Provider", "Microsoft Base Smart Card Crypto Provider",
      "Microsoft DH SChannel Cryptographic Provider",
      "Microsoft Enhanced Cryptographic Provider v1.0",
      "Microsoft Enhanced DSS and Diffie-Hellman Cryptographic Provider"},
     false, false, false, nullptr},
    {"NoProvidersLeft", 6.1, {"*"}, false, false, false, nullptr},
    {"VendorProvidersCountToo", 6.1, {"*"}, true, false, true, nullptr},
    {"DamagedRegistry", 6.1, {}, false, true, false,
     "[Error]: 枚举微软CSP设备加密算法异常！ , 错误返回值: -101..."},
    {"OlderPlatformCountsRsaFullProviders", 5.1, {}, false, false, true, nullptr},
    {"OlderPlatformWithOneRsaFullProvider", 5.1,
     {"Microsoft Base Cryptographic Provider v1.0", "Microsoft Base Smart Card Crypto Provider",
      "Microsoft Enhanced Cryptographic Provider v1.0"},
     false, false, false, nullptr},
    {"OlderPlatformDamagedRegistry", 5.1, {}, false, true, false, "[Error]:  , 错误返回值: -101..."},
};

class CheckMicrosoftCspCases : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckMicrosoftCspCases, CountsTheProviders) {
  const CheckCase& c = GetParam();
  SetPlatformVersion(c.version);
  ASSERT_EQ(csp::RegisterSoftwareProviders(), 0);
  for (const std::string& name : c.removed) {
    if (name != "*") {
      ASSERT_EQ(csp::UnregisterProvider(name), 0) << name;
      continue;
    }
    for (const auto& p : csp::SoftwareProviders()) ASSERT_EQ(csp::UnregisterProvider(p.name), 0);
  }
  if (c.vendors) {
    ASSERT_TRUE(softukey::InstallLibraries());
  }
  if (c.damaged) {
    testenv::WriteFile(reg::HiveFile(reg::Root::kLocalMachine), "{ not a hive");
  }
  EXPECT_EQ(CheckMicrosoftCsp(), c.expected);
  auto lines = testlog::LogLines();
  if (c.log) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.log), lines.end()) << c.log;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CheckMicrosoftCspCases, ::testing::ValuesIn(kChecks),
                         [](const ::testing::TestParamInfo<CheckCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
