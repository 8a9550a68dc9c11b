// The SKF device layer and ReadKey against the soft UKey, reached through the
// libraries installed under the vendors' file names.
#include "assistant/keys/skf_key.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "assistant/keys/key_info.h"
#include "sim/ukey/store/key_store.h"
#include "tests/assistant/assistant_log.h"
#include "tests/support/soft_ukey.h"
#include "tests/assistant/keys/test_certificates.h"

namespace {

constexpr const char* kLibrary = "SKFAPI20050.dll";
constexpr const char* kSerial = "HT0001";
constexpr const char* kDevice = "HT3000-HT0001";
constexpr unsigned kFault = 0x0A00001B;  // SAR_KEYNOTFOUNTERR, an arbitrary SKF code
constexpr const char* kFaultText = "167772187";

class SoftKey : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_TRUE(softukey::InstallLibraries());
  }

  static bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

// Changes a key's record straight in its store, as a damaged key or one an
// installation left half-way would hold it (the key's own checks refuse it).
bool EditKey(const std::string& serial, const std::function<void(ukey::store::Key&)>& edit) {
  ukey::store::KeyStore store;
  return store.Modify(serial, [&](ukey::store::Key& k, bool&) -> uint32_t {
    edit(k);
    return 0;
  }) == 0;
}

// The signing certificate's serial as the key's own tool shows it.
std::string SerialShownByTool() {
  std::string shown;
  softukey::Run("show", &shown);
  std::smatch m;
  std::regex serial("signing certificate:[^\\n]*\\n[^\\n]*serial ([0-9a-f]+)");
  return std::regex_search(shown, m, serial) ? m[1].str() : std::string();
}

TEST_F(SoftKey, ReadKeyFillsDeviceAndFourteenCertificateItems) {
  ASSERT_TRUE(softukey::CreateKey(2603, kSerial, "--cn 张三 --org 机构"));
  CKeyInfo& info = CKeyInfo::Instance();
  ASSERT_TRUE(info.ReadKey(2603)) << info.Key().message;

  KeyDeviceInfo device;
  ASSERT_TRUE(info.ReadDeviceInfo(device));
  EXPECT_EQ(device.deviceName, kDevice);
  EXPECT_EQ(device.serialNumber, kSerial);
  EXPECT_EQ(device.mediaDescription, "国密IC卡-HT3000-HT0001-(HT0001)");

  KeyCertInfo cert;
  ASSERT_TRUE(info.ReadCertInfo(cert));
  std::regex date("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}");
  EXPECT_EQ(cert[kCertOwner], "张三");
  EXPECT_EQ(cert[kCertSerial], SerialShownByTool());
  EXPECT_TRUE(std::regex_match(cert[kCertNotBefore], date)) << cert[kCertNotBefore];
  EXPECT_TRUE(std::regex_match(cert[kCertNotAfter], date)) << cert[kCertNotAfter];
  EXPECT_EQ(cert[kCertDaysLeft], "365");
  EXPECT_EQ(cert[kCertIssuer], "Orva SM2 Root CA");
  EXPECT_EQ(cert[kCertUnit], "");
  EXPECT_EQ(cert[kCertOrganisation], "机构");
  EXPECT_EQ(cert[kCertAlgorithm], "1.2.156.10197.1.501");
  EXPECT_EQ(cert[kCertProvince], "");
  EXPECT_EQ(cert[kCertLocality], "");
  EXPECT_EQ(cert[kCertUnused], "");
  EXPECT_EQ(cert[kCertSignPem].rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
  EXPECT_EQ(cert[kCertEncryptPem].rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
  EXPECT_NE(cert[kCertSignPem], cert[kCertEncryptPem]);

  std::vector<std::string> log = testlog::LogLines();
  auto at = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) - log.begin();
  };
  auto first =
      at("[Success]:--------------------Initial--->OpenKey001------------------- , 返回值: 0...");
  auto second = at("--------------------Initial--->OpenKey002-------------------");
  auto days = at("[Success]:365 , 返回值: 0...");
  EXPECT_LT(first, second);
  EXPECT_LT(second, days);
  EXPECT_LT(days, static_cast<long>(log.size()));

  // Read again: the earlier session goes without lines of its own.
  size_t before = log.size();
  ASSERT_TRUE(info.ReadKey(2603));
  log = testlog::LogLines();
  ASSERT_GT(log.size(), before);
  EXPECT_EQ(log[before], "[Success]:SKFAPI20050.dll , 返回值: 0...");

  // Pulled out: nothing is found and nothing of the earlier key remains.
  ASSERT_EQ(softukey::Run("pull"), 0);
  EXPECT_FALSE(info.ReadKey(2603));
  EXPECT_FALSE(info.ReadDeviceInfo(device));
  EXPECT_FALSE(info.ReadCertInfo(cert));
  EXPECT_EQ(info.Key().message, "枚举设备失败,请插入UKey!");
  CSkfKey key;
  EXPECT_EQ(key.InitKey(kLibrary), 0x10000002);
  EXPECT_TRUE(Contains(testlog::LogLines(), "[Success]:枚举设备失败,请插入UKey , 返回值: 0..."));
}

TEST_F(SoftKey, ReadKeyRefusesModelsWithoutAnSkfLibrary) {
  ASSERT_TRUE(softukey::CreateKey(2603, kSerial));
  for (int code : {0, 2433, 2803, 9999}) EXPECT_FALSE(CKeyInfo::Instance().ReadKey(code)) << code;
}

TEST_F(SoftKey, SuccessfulOpenKeyLogsItsLinesInOrder) {
  ASSERT_TRUE(softukey::CreateKey(2603, kSerial));
  size_t before = testlog::LogLines().size();
  CSkfKey key;
  ASSERT_EQ(key.InitKey(kLibrary), 0);
  ASSERT_EQ(key.OpenKey(), 0) << key.message;

  std::vector<std::string> expected = {
      "[Success]:SKFAPI20050.dll , 返回值: 0...",
      "[Success]:------------EnumDev----------------- , 返回值: 0...",
      "[Success]:DevList:HT3000-HT0001 , 返回值: 0...",
      "[Success]:SKF_EnumDev , 返回值: 0...",
      "[Success]:========================OpenKey Start=======================>> , 返回值: 0...",
      "[Success]:SKF_ConnectDev , 返回值: 0...",
      "[Success]:SKF_EnumApplication , 返回值: 0...",
      "[Success]:SKF_OpenApplication , 返回值: 0...",
      "Application Name:ZERE_ECC_APP",
      "[Success]:SKF_GetDevInfo , 返回值: 0...",
      "CurrentDeviceSN:HT0001",
      "[Success]:SKF_EnumContainer , 返回值: 0...",
      "ContainerName:ZERE_ECC",
      "[Success]:SKF_OpenContainer , 返回值: 0...",
      "[Success]:SKF_ExportCertificate , 返回值: 0...",
      "[Success]:SKF_ExportCertificate , 返回值: 0...",
      "========================GetCertBase64 Start=======================>>",
      "[Success]:SKF_ExportCertificate , 返回值: 0...",
      "[Success]:SKF_ExportCertificate , 返回值: 0...",
      "========================GetCertBase64 Start=======================>>",
  };
  // The encryption certificate, logged as it is (its own line breaks, and
  // the line end after its last line).
  std::string pem = key.encryptCertificate;
  size_t at = 0;
  while (at < pem.size()) {
    size_t end = pem.find('\n', at);
    expected.push_back(pem.substr(at, end - at));
    at = end + 1;
  }
  expected.push_back("");
  expected.push_back("[Success]:SKF_ExportPublicKey , 返回值: 0...");

  std::vector<std::string> log = testlog::LogLines();
  ASSERT_EQ(log.size(), before + expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(log[before + i], expected[i]) << i;
  // The signing public key blob in upper-case hex: 132 bytes, bit length 256.
  EXPECT_TRUE(std::regex_match(log.back(), std::regex("00010000[0-9A-F]{256}"))) << log.back();

  EXPECT_EQ(key.deviceName, kDevice);
  EXPECT_EQ(key.containerList, "");  // only OpenDev keeps the list
  EXPECT_GT(key.totalSpace, key.freeSpace);
  EXPECT_TRUE(key.applicationOpen);
  EXPECT_TRUE(key.container != nullptr);
}

struct FaultCase {
  const char* function;
  int result;  // of OpenKey (of InitKey for SKF_EnumDev)
  const char* message;
  bool stillLoaded;      // false: the step ended with CloseKey
  const char* extraLog;  // a line of the step besides the call's own, or null
  bool readKey;          // what ReadKey answers with the same fault
};

TEST_F(SoftKey, EachFailingStepLeavesItsMessageResultAndLog) {
  ASSERT_TRUE(softukey::CreateKey(2603, kSerial));
  const int f = static_cast<int>(kFault);
  const FaultCase cases[] = {
      {"SKF_EnumDev", f, "枚举设备失败,请插入UKey!", true,
       "[Error]: SKF_EnumDev: 枚举设备失败 , 错误返回值: 167772187...", false},
      {"SKF_ConnectDev", f, "SKF_ConnectDev Failed", true, nullptr, false},
      {"SKF_EnumApplication", f, "SKF_EnumApplication Failed", false, nullptr, false},
      {"SKF_OpenApplication", f, "SKF_OpenApplication Failed", false, nullptr, false},
      {"SKF_GetDevInfo", f, "SKF_GetDevInfo Failed", false, nullptr, false},
      // A failed listing passes the SKF code through; only a failed opening
      // after a good listing is 1009.
      {"SKF_EnumContainer", f, "SKF_EnumContainer Failed", false,
       "[Error]: SKF_EnumContainer Failed , 错误返回值: 268435477...", false},
      {"SKF_OpenContainer", 1009, "SKF_OpenContainer Failed", false,
       "[Error]: SKF_OpenContainer Failed , 错误返回值: 268435477...", true},
      {"SKF_ExportCertificate", 1009, "SKF_ExportCertificate:Get Sign Cert Buffer is Failed", false,
       nullptr, true},
      {"SKF_ExportPublicKey", f, "导出签名公钥失败!", true,
       "[Error]: SKF_ExportPublicKey:导出签名公钥失败 , 错误返回值: 268435477...", false},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.function);
    ASSERT_EQ(softukey::Run(std::string("fault ") + c.function + " 0x0A00001B --always"), 0);
    CSkfKey key;
    int rc = key.InitKey(kLibrary);
    if (std::string(c.function) != "SKF_EnumDev") {
      ASSERT_EQ(rc, 0);
      rc = key.OpenKey();
    }
    EXPECT_EQ(rc, c.result);
    EXPECT_EQ(key.message, c.message);
    EXPECT_EQ(key.IsLoaded(), c.stillLoaded);
    std::vector<std::string> log = testlog::LogLines();
    if (std::string(c.function) != "SKF_EnumDev") {
      EXPECT_TRUE(Contains(
          log, std::string("[Error]: ") + c.function + " , 错误返回值: " + kFaultText + "..."));
    }
    if (c.extraLog) {
      EXPECT_TRUE(Contains(log, c.extraLog));
    }

    // PIN calls need an application that is still open.
    ULONG retry = 77;
    if (!key.applicationOpen) {
      EXPECT_EQ(key.VerifyPin("774209", &retry), -1);
      EXPECT_EQ(key.message, "未打开应用，需先调用初始化接口!");
      EXPECT_EQ(retry, 77u);
    }
    EXPECT_EQ(CKeyInfo::Instance().ReadKey(2603), c.readKey);
    KeyCertInfo cert;
    EXPECT_FALSE(CKeyInfo::Instance().ReadCertInfo(cert));
    ASSERT_EQ(softukey::Run("clear-faults"), 0);
  }
}

TEST_F(SoftKey, ResultsOneToFourAreLoggedInTheInfoForms) {
  ASSERT_TRUE(softukey::CreateKey(2603, kSerial));
  const char* lines[] = {"[Info]: SKF_ConnectDev , 接口调用", "[Info]: SKF_ConnectDev , 接口返回值",
                         "[Info]: SKF_ConnectDev , 记录值",
                         "[Info]: SKF_ConnectDev , CSealDelayHelper"};
  for (int code = 1; code <= 4; ++code) {
    ASSERT_EQ(softukey::Run("fault SKF_ConnectDev " + std::to_string(code) + " --once"), 0);
    CSkfKey key;
    ASSERT_EQ(key.InitKey(kLibrary), 0);
    size_t before = testlog::LogLines().size();
    EXPECT_EQ(key.OpenKey(), code);
    std::vector<std::string> log = testlog::LogLines();
    ASSERT_GT(log.size(), before + 1);
    EXPECT_EQ(log[before + 1], lines[code - 1]);
  }
}

TEST_F(SoftKey, AKeyWithoutCertificatesIsFoundButHasNoCertificateItems) {
  ASSERT_TRUE(softukey::CreateKey(2603, kSerial, "--no-certs"));
  CSkfKey key;
  ASSERT_EQ(key.InitKey(kLibrary), 0);
  EXPECT_EQ(key.OpenKey(), 1009);
  EXPECT_EQ(key.message, "SKF_ExportCertificate:Get Sign Cert Buffer is Failed");

  CKeyInfo& info = CKeyInfo::Instance();
  EXPECT_TRUE(info.ReadKey(2603));
  KeyDeviceInfo device;
  EXPECT_TRUE(info.ReadDeviceInfo(device));
  EXPECT_EQ(device.serialNumber, kSerial);
  KeyCertInfo cert;
  EXPECT_FALSE(info.ReadCertInfo(cert));
}

// Keys whose record lacks a level: no application at all (an empty name
// list), or an application without containers (the listing succeeds, the
// opening of its first, empty, name fails).
TEST_F(SoftKey, AKeyWithoutApplicationOrContainer) {
  struct Case {
    const char* name;
    bool dropApplications;  // else only the containers
    int openKey;
    const char* openKeyMessage;
    const char* logLine;
    bool readKey;
    int openDev;  // 0: any SKF code other than 0 and 1009
    const char* openDevMessage;
  } cases[] = {
      {"no application", true, 0x10000002, "",
       "[Error]: SKF_EnumApplication: ulNameLen <= 1 , 错误返回值: 268435458...", false, 0x10000002,
       ""},
      {"no container", false, 1009, "SKF_OpenContainer Failed",
       "[Error]: SKF_OpenContainer Failed , 错误返回值: 268435477...", true, 0, "打开容器失败!"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string serial = "HT00" + std::to_string(10 + n++);
    ASSERT_TRUE(softukey::CreateKey(2603, serial));
    ASSERT_TRUE(EditKey(serial, [&](ukey::store::Key& k) {
      if (c.dropApplications)
        k.apps.clear();
      else
        k.apps.at(0).containers.clear();
    }));

    CSkfKey key;
    ASSERT_EQ(key.InitKey(kLibrary), 0);
    key.message.clear();
    EXPECT_EQ(key.OpenKey(), c.openKey);
    EXPECT_EQ(key.message, c.openKeyMessage);
    EXPECT_FALSE(key.IsLoaded());  // both end with CloseKey
    EXPECT_TRUE(Contains(testlog::LogLines(), c.logLine));

    // OpenDev hands the SKF code back and leaves what it opened.
    ASSERT_EQ(key.InitKey(kLibrary), 0);
    key.message.clear();
    ULONG applications = 99;
    int rc = key.OpenDev("", &applications);
    if (c.openDev != 0)
      EXPECT_EQ(rc, c.openDev);
    else
      EXPECT_TRUE(rc != 0 && rc != 1009) << rc;
    EXPECT_EQ(key.message, c.openDevMessage);
    EXPECT_TRUE(key.IsLoaded());
    EXPECT_EQ(applications < 2, c.dropApplications) << applications;
    EXPECT_EQ(key.containerList, "");

    CKeyInfo& info = CKeyInfo::Instance();
    EXPECT_EQ(info.ReadKey(2603), c.readKey);
    KeyDeviceInfo device;
    EXPECT_EQ(info.ReadDeviceInfo(device), c.readKey);
    KeyCertInfo cert;
    EXPECT_FALSE(info.ReadCertInfo(cert));
    ASSERT_EQ(softukey::Run("pull " + serial), 0);
  }
}

// A signing certificate written and no encryption one yet, as an
// installation stopped half-way leaves a key.
TEST_F(SoftKey, AKeyWithoutItsEncryptionCertificateIsFoundWithItsSigningOne) {
  ASSERT_TRUE(softukey::CreateKey(2603, kSerial));
  ASSERT_TRUE(
      EditKey(kSerial, [](ukey::store::Key& k) { k.apps.at(0).containers.at(0).encCert.clear(); }));
  CSkfKey key;
  ASSERT_EQ(key.InitKey(kLibrary), 0);
  EXPECT_EQ(key.OpenKey(), 1009);
  EXPECT_EQ(key.message, "SKF_ExportCertificate:Get ENC Cert Buffer is Failed");
  EXPECT_FALSE(key.IsLoaded());
  EXPECT_GE(key.signCertificate.size(), 64u);

  CKeyInfo& info = CKeyInfo::Instance();
  ASSERT_TRUE(info.ReadKey(2603));
  KeyCertInfo cert;
  ASSERT_TRUE(info.ReadCertInfo(cert));
  EXPECT_FALSE(cert[0].empty());  // the owner, from the signing certificate
  EXPECT_EQ(cert[13], "");        // no encryption certificate
}

TEST_F(SoftKey, AnUnreadableSigningCertificateStopsBeforeTheEncryptionOne) {
  ASSERT_TRUE(softukey::CreateKey(2603, kSerial));
  // The key's own checks refuse such a certificate, so it is put straight
  // into the key's record, as a damaged key would hold it.
  ASSERT_TRUE(EditKey(kSerial, [](ukey::store::Key& k) {
    k.apps.at(0).containers.at(0).signCert = {0x30, 0x03, 0x02, 0x01, 0x05};
  }));
  CSkfKey key;
  ASSERT_EQ(key.InitKey(kLibrary), 0);
  EXPECT_EQ(key.OpenKey(), 0);
  EXPECT_EQ(key.message, "SKF_ExportCertificate SignCert Length less than 64!");
  EXPECT_EQ(key.signCertificate, "");
  EXPECT_EQ(key.encryptCertificate, "");
  EXPECT_TRUE(key.container != nullptr);  // the handles stay open
  EXPECT_TRUE(Contains(testlog::LogLines(),
                       "[Error]: CertCreateCertificateContext Failed , 错误返回值: 268435477..."));

  CKeyInfo& info = CKeyInfo::Instance();
  EXPECT_TRUE(info.ReadKey(2603));
  KeyCertInfo cert;
  EXPECT_FALSE(info.ReadCertInfo(cert));
}

// A signing certificate whose PEM is longer than a certificate text may be
// (4095 characters) does not load: the key is found, but none of the items of
// the certificate loaded before (another key's) may pass for its own.
TEST_F(SoftKey, ASigningCertificateTooLongToLoadShowsNoEarlierItems) {
  ASSERT_TRUE(softukey::CreateKey(2603, kSerial, "--cn 张三"));
  CKeyInfo& info = CKeyInfo::Instance();
  ASSERT_TRUE(info.ReadKey(2603));
  KeyCertInfo cert;
  ASSERT_TRUE(info.ReadCertInfo(cert));
  ASSERT_EQ(softukey::Run("pull"), 0);

  testcerts::Recipe big;
  big.subject = {{"CN", "李四"}};
  for (int i = 0; i < 60; ++i) big.subject.push_back({"OU", std::string(60, 'u')});
  big.issuer = {{"CN", "Orva RSA CA"}};
  big.serial = {0x01};
  big.notBefore = testcerts::Utc(2024, 1, 1);
  big.notAfter = testcerts::Utc(2034, 1, 1);
  testcerts::Made made = testcerts::Make(big);
  ASSERT_GT(made.pem.size(), 4095u);
  ASSERT_LT(made.der.size(), kSkfCertBufferSize);
  ASSERT_TRUE(softukey::CreateKey(2603, "HT0002"));
  ASSERT_TRUE(EditKey(
      "HT0002", [&](ukey::store::Key& k) { k.apps.at(0).containers.at(0).signCert = made.der; }));

  ASSERT_TRUE(info.ReadKey(2603));
  EXPECT_EQ(info.Key().signCertificate, made.pem);
  KeyDeviceInfo device;
  ASSERT_TRUE(info.ReadDeviceInfo(device));
  EXPECT_EQ(device.serialNumber, "HT0002");
  EXPECT_FALSE(info.ReadCertInfo(cert));
}

TEST_F(SoftKey, LoadingRefusesMissingLibrariesAndMissingFunctions) {
  ASSERT_TRUE(softukey::CreateKey(2603, kSerial));
  CSkfKey key;
  EXPECT_EQ(key.InitKey("NoSuchVendor.dll"), 0x10000001);
  EXPECT_FALSE(key.IsLoaded());
  char list[8];
  ULONG size = sizeof(list);
  EXPECT_EQ(key.InitKey("NoSuchVendor.dll", list, &size), 0x10000001);
  std::vector<std::string> log = testlog::LogLines();
  EXPECT_TRUE(Contains(log, "[Error]: LoadLibraryA Failed , 错误返回值: 268435457..."));
  EXPECT_TRUE(Contains(log, "[Error]: LoadLibraryA , 错误返回值: 268435457..."));

  // The caller's buffer is too small for the list: its needed size comes back.
  size = 4;
  EXPECT_EQ(key.InitKey(kLibrary, list, &size), 0x10000014);
  EXPECT_EQ(size, std::string(kDevice).size() + 2);
}

// Its own process: a library once loaded stays mapped for the process.
TEST_F(SoftKey, ALibraryWithoutSkfWriteFileIsRefused) {
  ASSERT_TRUE(softukey::CreateKey(2603, kSerial));
  ASSERT_TRUE(softukey::InstallLibraries(/*withoutWriteFile=*/true));
  CSkfKey key;
  EXPECT_EQ(key.InitKey(kLibrary), 0x10000001);
  EXPECT_FALSE(key.IsLoaded());
  EXPECT_TRUE(
      Contains(testlog::LogLines(), "[Error]: load library func , 错误返回值: 268435457..."));
  // A sequence that goes on regardless fails at its first call.
  DEVHANDLE device = nullptr;
  char name[] = "HT3000";
  EXPECT_EQ(key.functions.SKF_ConnectDev(name, &device), 0x10000001u);
  EXPECT_EQ(key.functions.SKF_WriteFile(nullptr, name, 0, nullptr, 0), 0x10000001u);
  EXPECT_FALSE(CKeyInfo::Instance().ReadKey(2603));
}

TEST_F(SoftKey, WithTwoKeysTheFirstListedIsUsed) {
  ASSERT_TRUE(softukey::CreateKey(2603, "HT0002"));
  ASSERT_TRUE(softukey::CreateKey(2603, "HT0001"));
  CSkfKey key;
  char list[1024] = {};
  ULONG size = sizeof(list);
  ASSERT_EQ(key.InitKey(kLibrary, list, &size), 0);
  std::string first(list);
  std::string second(list + first.size() + 1);
  EXPECT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(key.deviceName, first);
  ASSERT_EQ(key.OpenKey(), 0);
  EXPECT_EQ("HT3000-" + key.serialNumber, first);

  // OpenDev keeps the container list and hands back the application list size.
  ULONG applications = 0;
  EXPECT_EQ(key.OpenDev(second, &applications), 0);
  EXPECT_EQ(key.deviceName, second);
  EXPECT_EQ("HT3000-" + key.serialNumber, second);
  EXPECT_EQ(key.containerList, "ZERE_ECC");
  EXPECT_EQ(applications, std::string("ZERE_ECC_APP").size() + 2);
}

TEST_F(SoftKey, PinVerifyChangeUnblockPassRetriesThrough) {
  ASSERT_TRUE(softukey::CreateKey(2603, kSerial));
  CSkfKey key;
  ULONG retry = 0;
  EXPECT_EQ(key.VerifyPin("774209", &retry), -1);
  ASSERT_EQ(key.InitKey(kLibrary), 0);
  ASSERT_EQ(key.OpenKey(), 0);

  EXPECT_EQ(key.VerifyPin("000000", &retry), 0x0A000024);
  EXPECT_EQ(retry, 9u);
  EXPECT_EQ(key.message, "您输入的密码不正确!");
  EXPECT_EQ(key.VerifyPin("774209", &retry), 0);

  key.message.clear();
  EXPECT_NE(key.ChangePin("000000", "123456", &retry), 0);
  EXPECT_EQ(key.message, "修改密码失败!");
  EXPECT_EQ(key.ChangePin("774209", "123456", &retry), 0);
  EXPECT_EQ(key.VerifyPin("123456", &retry), 0);

  // Lock-out: retries count down to a locked PIN, which even the right PIN
  // no longer opens.
  int rc = 0;
  for (int i = 0; i < 10; ++i) rc = key.VerifyPin("999999", &retry);
  EXPECT_EQ(rc, 0x0A000025);
  EXPECT_EQ(retry, 0u);
  EXPECT_EQ(key.VerifyPin("123456", &retry), 0x0A000025);

  EXPECT_NE(key.UnblockPin("11111111", "654321", &retry), 0);
  EXPECT_EQ(key.message, "解锁失败，管理员口令有误!");
  EXPECT_EQ(retry, 9u);  // the administrator PIN's retries
  EXPECT_EQ(key.UnblockPin("90417736", "654321", &retry), 0);
  EXPECT_EQ(key.VerifyPin("654321", &retry), 0);
}

TEST_F(SoftKey, ExportCertificateMakesTheNamedContainersCertificateCurrent) {
  ASSERT_TRUE(softukey::CreateKey(2603, kSerial, "--cn 李四"));
  CSkfKey key;
  EXPECT_EQ(key.ExportCertificate("ZERE_ECC", 1), "未打开应用，需先调用初始化接口!");
  ASSERT_EQ(key.InitKey(kLibrary), 0);
  ASSERT_EQ(key.OpenKey(), 0);

  EXPECT_EQ(key.ExportCertificate("ZERE_ECC", 1), "");
  EXPECT_EQ(key.subjectName, "李四");
  ASSERT_TRUE(key.currentCertificate);
  EXPECT_EQ(key.currentCertificate->Field(1002), "192");
  EXPECT_EQ(key.ExportCertificate("ZERE_ECC", 2), "");
  EXPECT_EQ(key.currentCertificate->Field(1002), "48");

  EXPECT_EQ(key.ExportCertificate("NO_SUCH", 1), "打开容器失败!");
  EXPECT_EQ(key.subjectName, "");
  EXPECT_TRUE(Contains(testlog::LogLines(), "----------ExportCertificate-------------"));

  key.CloseKey();
  EXPECT_FALSE(key.IsLoaded());
  EXPECT_FALSE(key.applicationOpen);
  std::vector<std::string> log = testlog::LogLines();
  EXPECT_TRUE(Contains(log, "[Success]:SKF_CloseApplication , 返回值: 0..."));
  EXPECT_TRUE(Contains(log, "[Success]:SKF_DisConnectDev , 返回值: 0..."));
}

// The closing lines are fixed: the handles are dropped whatever the library
// answers, as for a key pulled out meanwhile.
TEST_F(SoftKey, CloseKeyLogsEachClosingStepWhateverTheLibraryAnswers) {
  ASSERT_TRUE(softukey::CreateKey(2603, kSerial));
  CSkfKey key;
  ASSERT_EQ(key.InitKey(kLibrary), 0);
  ASSERT_EQ(key.OpenKey(), 0);
  for (const char* function : {"SKF_CloseContainer", "SKF_CloseApplication", "SKF_DisConnectDev"})
    ASSERT_EQ(softukey::Run(std::string("fault ") + function + " 0x0A000023 --once"), 0);
  size_t before = testlog::LogLines().size();
  key.CloseKey();
  std::vector<std::string> log = testlog::LogLines();
  ASSERT_EQ(log.size(), before + 3);
  EXPECT_EQ(log[before], "[Success]:SKF_CloseContainer , 返回值: 0...");
  EXPECT_EQ(log[before + 1], "[Success]:SKF_CloseApplication , 返回值: 0...");
  EXPECT_EQ(log[before + 2], "[Success]:SKF_DisConnectDev , 返回值: 0...");
  EXPECT_FALSE(key.IsLoaded());
  EXPECT_TRUE(key.container == nullptr && key.application == nullptr && key.device == nullptr);
}

}  // namespace
