// The operation catalogue against a soft SM2 key: one table of the edge
// cases (each case the requests before it, the request, and the answer's
// number, message and members in order), then the cases that need more
// than one answer to judge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/plugin_operations.h"
#include "tests/control/cms/cms_world.h"
#include "tests/plugin/operations_world.h"
#include "tests/support/soft_ukey.h"

namespace {

using opsworld::Answer;
using opsworld::Call;
using opsworld::Names;

// A successful SM2 login, used as the "before" step of the rows that need one.
const std::string kAuth = std::string("label=SOF_Auth&Srcdata=login&AuthType=P7&Pwd=") + opsworld::kPin;
// A sentinel that the loop compares by its text. A row that accepts any non-empty message from the
// component writes this instead of a fixed message.
constexpr const char* kComponentText = "(component text)";

// One table row. The name is shown by SCOPED_TRACE, the before requests are replayed with their
// answers ignored, and then the body is judged against the expected retCode, the retMsg and the
// member names in order.
struct Case {
  const char* name;
  std::vector<std::string> before;
  std::string body;
  const char* code;
  const char* message;  // kComponentText: any non-empty text
  std::vector<std::string> members;  // empty: not checked
};

// Each test starts from opsworld::SetUp with a fresh SM2 soft key and reset operations. A fatal
// failure there skips the test body.
class Operations : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(opsworld::SetUp("SM2OPS01")); }
};

TEST_F(Operations, EdgeCasesAnswerTheirNumbersMessagesAndMembers) {
  // 300 characters is above the 255 that the expected message names.
  const std::string longPin(300, '7');
  std::string batch50, batch51;
  // batch50 is "item0#item1#...item49#": fifty items, each ending in '#', which is the largest
  // count accepted. batch51 adds "item50#" to go one over.
  for (int i = 0; i < 50; ++i) batch50 += "item" + std::to_string(i) + "#";
  batch51 = batch50 + "item50#";
  // All rows share the one operations instance and only the Reset in the loop separates them. So a
  // row that needs a login or a key list has to list it in before. For example, "batch before
  // login" answers -6024 even though earlier rows logged in.
  const Case cases[] = {
      {"sign after login before any login", {}, "label=SOF_SignAfterLogin&Srcdata=abc&AuthType=P7",
       "-6024", "UKey未登录", Names({"retCode", "retMsg"})},
      {"auth succeeds", {}, kAuth, "0", "调用接口成功",
       Names({"authdata", "certdata", "retCode", "retMsg", "certcn", "keysn"})},
      {"sign after auth needs no PIN", {kAuth}, "label=SOF_SignAfterLogin&Srcdata=abc&AuthType=P1",
       "0", "调用接口成功", Names({"retCode", "authdata", "retMsg"})},
      {"auth with a wrong PIN: empty signature", {}, "label=SOF_Auth&Srcdata=x&AuthType=P7&Pwd=000000",
       "-6007", kComponentText, {}},
      {"wrong PIN logs out", {kAuth, "label=SOF_Auth&Srcdata=x&AuthType=P7&Pwd=000000"},
       "label=SOF_SignAfterLogin&Srcdata=abc&AuthType=P7", "-6024", "UKey未登录", {}},
      {"auth without source", {}, "label=SOF_Auth&AuthType=P7&Pwd=774209", "-6001", "签名原文不可为空!", {}},
      {"auth with a 5-byte PIN", {}, "label=SOF_SignAdvance&Srcdata=a&AuthType=P7&Pwd=77420", "-6002",
       "输入的密码长度不足6位!", {}},
      {"auth with a 300-byte PIN", {}, "label=SOF_CertAuth&Srcdata=a&AuthType=P7&Pwd=" + longPin,
       "-6002", "输入的密码长度超过255位!", {}},
      {"auth type is case-sensitive", {}, "label=SOF_Auth&Srcdata=a&AuthType=p7&Pwd=774209", "-6005",
       "请选择正确的认证方式，接口传入参数不正确!", {}},
      {"is-login before login", {}, "label=SOF_IsLogin&KeySN=null", "-6024", "UKey未登录", {}},
      {"is-login with null", {kAuth}, "label=SOF_IsLogin&KeySN=null", "0", "UKey已登录",
       Names({"retCode", "retMsg", "keySN"})},
      {"is-login with this key's serial", {kAuth}, "label=SOF_IsLogin&KeySN=SM2OPS01", "0", "UKey已登录", {}},
      {"is-login with another serial", {kAuth}, "label=SOF_IsLogin&KeySN=sm2ops01", "-6025",
       "传入的UKey序列号与已登录UKey序列号不匹配", {}},
      {"batch of three", {kAuth}, "label=SOF_BatchSign&AuthType=P7&SignNum=3&BatchData=a#b#c", "0",
       "调用接口成功", Names({"signdata", "retCode", "retMsg", "keysn"})},
      {"batch count differs", {kAuth}, "label=SOF_BatchSign&AuthType=P7&SignNum=2&BatchData=a#b#c",
       "-6027", "原文截取批量数据次数与参数设置不符！", {}},
      {"batch of 51 by count", {kAuth}, "label=SOF_BatchSign&AuthType=P7&SignNum=51&BatchData=" + batch51,
       "-6027", "批量签名次数不在1-50之间!", {}},
      {"batch of 50", {kAuth}, "label=SOF_BatchSign&AuthType=P1&SignNum=50&BatchData=" + batch50, "0",
       "调用接口成功", {}},
      {"batch without #", {kAuth}, "label=SOF_BatchSign&AuthType=P7&SignNum=1&BatchData=abc", "-6028",
       "未找到批量签名数据所需的格式符!", {}},
      {"batch with runs of #: one separator", {kAuth},
       "label=SOF_BatchSign&AuthType=P7&SignNum=2&BatchData=a###b##", "0", "调用接口成功", {}},
      {"batch starting with #: one item", {kAuth},
       "label=SOF_BatchSign&AuthType=P7&SignNum=1&BatchData=#a#b", "0", "调用接口成功", {}},
      {"batch before login", {}, "label=SOF_BatchSign&AuthType=P7&SignNum=1&BatchData=a#", "-6024",
       "UKey未登录", {}},
      {"batch with a bad type", {kAuth}, "label=SOF_BatchSign&AuthType=P2&SignNum=1&BatchData=a#",
       "-6005", "请选择正确的认证方式，接口传入参数不正确!", {}},
      {"quick sign", {kAuth}, "label=SOF_QuickSign&SignNum=2&BatchData=a#b#", "0", "调用接口成功",
       Names({"signdata", "certdata", "retCode", "retMsg", "keysn"})},
      {"auth-up with a 99-byte server signature", {},
       "label=SOF_AuthUp&Srcdata=a&AuthType=P7&Pwd=774209&SerData=" + std::string(99, 'A'), "-6021",
       "输入的服务端签名数据长度异常!", {}},
      {"auth-up with a forged server signature", {},
       "label=SOF_AuthUp&Srcdata=a&AuthType=P7&Pwd=774209&SerData=" + std::string(120, 'A'), "-6011",
       kComponentText, {}},
      {"cert and seal with keyin", {}, "label=SOF_GetCertAndSeal&certType=2&keyin=true", "0",
       "调用接口成功", Names({"keytype", "keysn", "retCode", "retMsg", "certinfo", "sealNum"})},
      {"cert and seal with keyin false (keyin stays between requests)", {}, "label=SOF_GetCertAndSeal&certType=1&keyin=false", "0", "调用接口成功",
       Names({"keytype", "retCode", "retMsg", "certinfo", "sealNum"})},
      {"certificate of an unknown kind", {}, "label=SOF_GetCertInfoA&certType=7", "-6007",
       "不支持的证书类型", {}},
      {"seals of a key without seals", {"label=SOF_GetCertInfoA&certType=2"}, "label=SOF_GetSealData",
       "-6025", "无签章图片", Names({"retCode", "KeyType", "retMsg"})},
      {"decrypt without data", {}, "label=SOF_DecryptEx&Pwd=774209", "-1", "解密数据不可为空!", {}},
      {"ecc decrypt without data", {}, "label=SOF_ECCDecryptEx&Pwd=774209", "-6010", "解密数据不可为空!", {}},
      {"decrypt garbage", {}, "label=SOF_DecryptEx&Pwd=774209&EncData=bm90IGVudmVsb3BlZA==", "-1",
       kComponentText, {}},
      {"encrypt before login", {}, "label=SOF_Encrpyt&Srcdata=abc&certpem=x", "-6024", "UKey未登录", {}},
      {"encrypt without source", {kAuth}, "label=SOF_Encrpyt&certpem=x", "-6012", "加密原文不可为空!", {}},
      {"encrypt to no certificate", {kAuth}, "label=SOF_Encrpyt&Srcdata=abc&certpem=x", "-6015",
       kComponentText, {}},
      {"sign by cert before a key list", {}, "label=SOF_SignByCert&Srcdata=a&KeyName=k&Pwd=774209",
       "-6004", "PKICOM组件未初始化!", {}},
      {"key list", {}, "label=SOF_GetKeyList&KeyType=SM2", "0", "获取Key成功",
       Names({"retCode", "DeviceList", "retMsg"})},
      {"key list of another kind", {}, "label=SOF_GetKeyList&KeyType=RSA", "-6029", "未找到指定类型的设备", {}},
      {"sign by cert without a device name", {"label=SOF_GetKeyList&KeyType=SM2"},
       "label=SOF_SignByCert&Srcdata=a&Pwd=774209", "-6030", "选择的设备名称不能为空!", {}},
      {"sign by cert on no such device", {"label=SOF_GetKeyList&KeyType=SM2"},
       "label=SOF_SignByCert&Srcdata=a&KeyName=nokey&Pwd=774209", "-6031", "未找到指定的设备", {}},
      {"change PIN to 5 bytes", {}, "label=SOF_ChangePin&KeyType=SM2&OldPwd=774209&NewPwd=12345",
       "-6002", "输入的密码长度不足6位!", {}},
      {"change PIN without a kind", {}, "label=SOF_ChangePin&OldPwd=774209&NewPwd=123456", "-6032",
       "UKey类型不可为空!", {}},
      {"change PIN with a wrong old PIN", {}, "label=SOF_ChangePin&KeyType=SM2&OldPwd=000000&NewPwd=123456",
       "-6033", kComponentText, {}},
      {"login sign with an empty source shows no prompt", {}, "label=SOF_LoginSign&AuthType=P7", "-6001",
       "签名原文不可为空!", {}},
      {"login sign with a bad type", {}, "label=SOF_LoginSign&Srcdata=a&AuthType=P3", "-6005",
       "请选择正确的签名方式，接口传入参数不正确!", {}},
      {"no such label", {}, "label=SOF_Logout", "-9999", "没有此接口", {}},
  };
  // For each row the loop resets, installs a prompt that fails the test if it ever opens, replays
  // before, sends the body and compares.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset is the same call SetUp ends with, so each row starts over and no login from an earlier
    // row carries into it.
    CPluginOperations::Instance().Reset();
    // No prompt may open in this table: one that did would be cancelled.
    CPluginOperations::Instance().SetPasswordPrompt([](std::string&) {
      ADD_FAILURE() << "the PIN prompt opened";
      return 2;
    });
    // The answers to the before requests are not checked. A before step that failed shows up only
    // as a wrong answer to the body.
    for (const std::string& body : c.before) Call(body);
    Answer answer = Call(c.body);
    EXPECT_EQ(answer.Get("retCode"), c.code) << answer.raw;
    // The message is compared by content, not by pointer, because c.message is a const char*.
    if (std::string(c.message) == kComponentText) {
      EXPECT_FALSE(answer.Get("retMsg").empty()) << answer.raw;
    } else {
      EXPECT_EQ(answer.Get("retMsg"), c.message) << answer.raw;
    }
    // An empty member list skips this check; rows that only care about the number and the message
    // leave it as {}.
    if (!c.members.empty()) {
      EXPECT_EQ(answer.Names(), c.members) << answer.raw;
    }
  }
  // Clears the failing stub so it cannot fire in the tests that follow.
  CPluginOperations::Instance().SetPasswordPrompt(nullptr);
}

// Three items are signed as one batch. Each returned signature is sent to SOF_AuthUp with every
// item, and it must verify only with its own item.
TEST_F(Operations, BatchSignaturesComeInItemOrderEachFollowedByHash) {
  ASSERT_EQ(Call(kAuth).Get("retCode"), "0");
  Answer batch;
  // Signing is retried up to 20 times until signdata contains no field key; otherwise the SerData
  // parts sent below could be misread as other fields.
  for (int tries = 0; tries < 20; ++tries) {
    batch = Call("label=SOF_BatchSign&AuthType=P7&SignNum=3&BatchData=a#b#c");
    ASSERT_EQ(batch.Get("retCode"), "0") << batch.raw;
    if (!opsworld::ReadAsAnotherField(batch.Get("signdata"))) break;
  }
  std::string joined = batch.Get("signdata");
  // Each signature is followed by '#', so the last character is one too.
  ASSERT_EQ(joined.back(), '#');
  std::vector<std::string> parts;
  // Splits at each '#'. For "P#Q#R#" the pieces are P, Q and R; after the last '#', find returns
  // npos, so no empty fourth piece is pushed.
  for (size_t start = 0, hash; (hash = joined.find('#', start)) != std::string::npos; start = hash + 1)
    parts.push_back(joined.substr(start, hash - start));
  ASSERT_EQ(parts.size(), 3u);
  // Each part is a signature over its own item: the auth-up check of the
  // component (PKCS#7 verification) takes part i for item i only.
  const char* items[] = {"a", "b", "c"};
  // This makes 3 × 3 calls. Part i with item j answers 0 only where i equals j, and -6011 in the
  // other six.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      Answer up = Call(std::string("label=SOF_AuthUp&AuthType=P7&Pwd=774209&Srcdata=") + items[j] +
                       "&SerData=" + parts[i]);
      EXPECT_EQ(up.Get("retCode"), i == j ? "0" : "-6011") << i << "," << j << " " << up.raw;
    }
  }
  EXPECT_EQ(batch.Get("keysn"), "SM2OPS01");
}

// The key is pulled after login. Signing then fails with -6009 and a message, yet the service
// keeps answering, and once the key is plugged back the same login signs again with no PIN.
TEST_F(Operations, KeyPulledBetweenAuthAndSignFailsClearlyAndServiceGoesOn) {
  ASSERT_EQ(Call(kAuth).Get("retCode"), "0");
  ASSERT_EQ(softukey::Run("pull SM2OPS01"), 0);
  Answer sign = Call("label=SOF_SignAfterLogin&Srcdata=abc&AuthType=P7");
  EXPECT_EQ(sign.Get("retCode"), "-6009") << sign.raw;
  EXPECT_FALSE(sign.Get("retMsg").empty());
  // A 0 while the key is out shows the failed sign left the service usable.
  EXPECT_EQ(Call("label=SOF_GetVersion").Get("retCode"), "0");
  ASSERT_EQ(softukey::Run("plug SM2OPS01"), 0);
  // Still logged in: the login is the service's, not the key's.
  EXPECT_EQ(Call("label=SOF_SignAfterLogin&Srcdata=abc&AuthType=P7").Get("retCode"), "0");
}

// After the change, the old PIN is refused with -6007 and the new one logs in.
TEST_F(Operations, ChangedPinIsTheKeysNewPin) {
  Answer changed = Call("label=SOF_ChangePin&KeyType=SM2&OldPwd=774209&NewPwd=246810");
  ASSERT_EQ(changed.Get("retCode"), "0") << changed.raw;
  // These members come in this order, with keysn naming the key whose PIN changed.
  EXPECT_EQ(changed.Names(), Names({"retCode", "keysn", "retMsg"}));
  EXPECT_EQ(changed.Get("keysn"), "SM2OPS01");
  EXPECT_EQ(Call(kAuth).Get("retCode"), "-6007");
  EXPECT_EQ(Call("label=SOF_Auth&Srcdata=x&AuthType=P7&Pwd=246810").Get("retCode"), "0");
}

// The kind names the key whose PIN changes: a kind no plugged key has
// changes nothing (and spends no retry of another key's PIN).
TEST_F(Operations, ChangePinChangesOnlyAKeyOfTheKindAsked) {
  // Only the SM2 key is plugged, so RSA finds no device. -6033 is the number of a refused change,
  // given here with the key-list message.
  Answer none = Call("label=SOF_ChangePin&KeyType=RSA&OldPwd=774209&NewPwd=246810");
  EXPECT_EQ(none.Get("retCode"), "-6033") << none.raw;
  EXPECT_EQ(none.Get("retMsg"), "未找到指定类型的设备") << none.raw;
  // The old PIN still logs in, so the refused change left the SM2 key's PIN alone.
  EXPECT_EQ(Call(kAuth).Get("retCode"), "0");

  // With an SM2 and an RSA key plugged, RSA changes the RSA key's PIN only.
  ASSERT_TRUE(softukey::CreateKey(2603, "RSAOPS02", "--alg rsa"));
  Answer changed = Call("label=SOF_ChangePin&KeyType=RSA&OldPwd=774209&NewPwd=246810");
  ASSERT_EQ(changed.Get("retCode"), "0") << changed.raw;
  std::string shown;
  ASSERT_EQ(softukey::Run("show SM2OPS01 --record", &shown), 0);
  // 10/10 shows the SM2 key spent no PIN retry during the RSA change.
  EXPECT_NE(shown.find("user PIN 10/10 retries"), std::string::npos) << shown;
  // With the SM2 key gone, the next login can only reach the RSA key, which now takes the new PIN.
  ASSERT_EQ(softukey::Run("pull SM2OPS01"), 0);
  EXPECT_EQ(Call("label=SOF_Auth&Srcdata=x&AuthType=P7&Pwd=246810").Get("retCode"), "0");
  ASSERT_EQ(softukey::Run("pull RSAOPS02"), 0);
  // With only the SM2 key plugged again, its old PIN still logs in.
  ASSERT_EQ(softukey::Run("plug SM2OPS01"), 0);
  EXPECT_EQ(Call(kAuth).Get("retCode"), "0");
}

// Once the key's PIN has changed, the old PIN signs nothing more in this
// service: not through the logins the key modules keep, and not through the
// remembered login, which would spend one of the key's retries at every call
// (the change ends that login). A refused change leaves the login as it was.
TEST_F(Operations, AChangedPinEndsTheLoginAndTheOldPinNoLongerSigns) {
  const std::string sign = "label=SOF_SignAfterLogin&Srcdata=abc&AuthType=P7";
  ASSERT_EQ(Call(kAuth).Get("retCode"), "0");
  // 135790 is not the old PIN, so the change is refused and the login still signs.
  ASSERT_EQ(Call("label=SOF_ChangePin&KeyType=SM2&OldPwd=135790&NewPwd=246810").Get("retCode"),
            "-6033");
  EXPECT_EQ(Call(sign).Get("retCode"), "0");
  // The refused change spent one retry on the key, so the PIN is set again before the later 10/10
  // check measures only what follows.
  ASSERT_EQ(softukey::Run("set-pin SM2OPS01 --user 774209"), 0);  // retries back to 10

  Answer changed = Call("label=SOF_ChangePin&KeyType=SM2&OldPwd=774209&NewPwd=246810");
  ASSERT_EQ(changed.Get("retCode"), "0") << changed.raw;
  Answer after = Call(sign);
  // The successful change ended the login, so signing answers as if no login had happened.
  EXPECT_EQ(after.Get("retCode"), "-6024") << after.raw;
  EXPECT_EQ(after.Get("retMsg"), "UKey未登录");
  std::string shown;
  ASSERT_EQ(softukey::Run("show SM2OPS01 --record", &shown), 0);
  // The count is still 10/10 after that refused sign, so the service did not try the old PIN on
  // the key.
  EXPECT_NE(shown.find("user PIN 10/10 retries"), std::string::npos) << shown;
  EXPECT_EQ(Call(kAuth).Get("retCode"), "-6007");
  EXPECT_EQ(Call("label=SOF_Auth&Srcdata=x&AuthType=P7&Pwd=246810").Get("retCode"), "0");
}

// For each library named in GM_SKF.ini, the device type in the answers is the name tied to that
// library. "SKFAPI.dll" gives the unknown-device text.
TEST_F(Operations, DeviceNameComesFromTheKeysLibrary) {
  // The library "GM_SKF.ini" names decides, as each vendor's driver lists
  // its own; the soft key answers under every vendor's name.
  const struct {
    const char* library;
    const char* device;
  } cases[] = {{"SKFAPI20050.dll", "Device_HT"},
               {"SKFAPI.dll", "未知的设备"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    // The list is rewritten with a single entry before each read, so that read sees only that
    // library.
    cmsworld::WriteLibraryList("GM_SKF.ini", {c.library});
    Answer cert = Call("label=SOF_GetCertAndSeal&certType=2");
    ASSERT_EQ(cert.Get("retCode"), "0") << cert.raw;
    // keytype in the certificate answer is the device name, not the algorithm.
    EXPECT_EQ(cert.Get("keytype"), c.device);
    // The seal answer reports the device of the earlier read.
    EXPECT_EQ(Call("label=SOF_GetSealData").Get("KeyType"), c.device);
  }
}

}  // namespace
