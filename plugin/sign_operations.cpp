// The signing operations of CPluginOperations: authentication, the login
// checks, the PIN prompt's login and the signatures with a remembered login.
#include <cctype>

#include "components/pkicom/contract.h"
#include "platform/ui/types.h"
#include "plugin/password_dlg.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_operations.h"
#include "plugin/request_parser.h"

namespace {

constexpr const char* kEmptySource = "签名原文不可为空!";
constexpr const char* kShortPin = "输入的密码长度不足6位!";
// A PIN the login store cannot hold is refused before the key sees it.
constexpr const char* kLongPin = "输入的密码长度超过255位!";
constexpr const char* kBadAuthType = "请选择正确的认证方式，接口传入参数不正确!";
constexpr const char* kBadSignType = "请选择正确的签名方式，接口传入参数不正确!";
constexpr const char* kNotLoggedIn = "UKey未登录";
constexpr const char* kSuccess = "调用接口成功";
// BatchSign refuses any count outside 1 to kMaxBatch with -6027.
constexpr int kMaxBatch = 50;

// SignNum as a decimal number: leading digits only, anything else (or a
// number too large to matter) out of range.
int BatchCount(const std::string& text) {
  // Accumulates digits up to the first non-digit. "12a" gives 12, "" gives 0 (refused as below 1),
  // and "99999" stops at 9999 and returns 1001, which keeps n from overflowing and still lies
  // above kMaxBatch.
  int n = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    n = n * 10 + (c - '0');
    if (n > 1000) return 1001;
  }
  return n;
}

}  // namespace

// Built from what the preceding steps stored: the signature in m_sSignedData, certificate_ and
// keySn_. certcn is always empty.
AnswerMembers CPluginOperations::AuthAnswer() {
  return {{"authdata", m_sSignedData}, {"certdata", certificate_}, {"retCode", "0"},
          {"retMsg", kSuccess},        {"certcn", ""},             {"keysn", keySn_}};
}

AnswerMembers CPluginOperations::SOF_Auth(const RequestParams& params) {
  // Input is checked before any key is created: an empty source gives -6001, and a PIN under 6 or
  // over LoginState::kMaxPin characters gives -6002.
  if (params.Srcdata.empty()) return Failure(-6001, kEmptySource);
  if (params.Pwd.size() < 6) return Failure(-6002, kShortPin);
  if (params.Pwd.size() > LoginState::kMaxPin) return Failure(-6002, kLongPin);
  // The remembered login is dropped before the attempt, so any failure from here on leaves the
  // service logged out.
  login_.Clear();
  std::unique_ptr<KeyComponent> key;
  AnswerMembers failure;
  // Each helper fills `failure` and returns false on error; || stops at the first false, so a step
  // runs only after all earlier ones succeeded.
  if (!CreateKey(key, failure) || !LoginWith(*key, params.Pwd, failure) ||
      !SignByAuthType(*key, params.Srcdata, params.AuthType, -6007, kBadAuthType, failure))
    return failure;
  CPluginLog(kPluginLogInfo, "m_sSignedData:%s", m_sSignedData.c_str());
  if (!ReadKeySn(*key, true, failure) || !ReadCertificate(*key, failure)) return failure;
  // The PIN is remembered only after signing, the serial and the certificate all succeeded; later
  // signing operations log in again with it.
  login_.Remember(params.Pwd);
  return AuthAnswer();
}

AnswerMembers CPluginOperations::SOF_AuthUp(const RequestParams& params) {
  if (params.Srcdata.empty()) return Failure(-6001, kEmptySource);
  if (params.Pwd.size() < 6) return Failure(-6002, kShortPin);
  if (params.Pwd.size() > LoginState::kMaxPin) return Failure(-6002, kLongPin);
  // The server's signature data must be at least 100 characters before any key work starts.
  if (params.SerData.size() < 100) return Failure(-6021, "输入的服务端签名数据长度异常!");
  login_.Clear();
  std::unique_ptr<KeyComponent> key;
  AnswerMembers failure;
  if (!CreateKey(key, failure) || !LoginWith(*key, params.Pwd, failure)) return failure;
  int slot = params.AuthType == "P7"   ? pkicom::kVerifyP7
             : params.AuthType == "P1" ? pkicom::kVerifyP1
                                       : 0;
  if (slot == 0) return Failure(-6005, kBadAuthType);
  // Verifies the server's signature over the source through the P7 or P1 verify entry. An empty
  // optional means the call itself failed, while a nonzero result means the signature was
  // rejected.
  std::optional<int32_t> rv = key->Number(slot, {params.Srcdata, params.SerData});
  if (!rv) return CallFailure(*key);
  CPluginLog(kPluginLogInfo, "rv:%d", *rv);
  if (*rv != 0) {
    std::string text = key->LastError();
    // Passes on the key's own error text unless it is under 4 bytes, for example empty, in which
    // case a fixed message is used.
    return Failure(-6011, text.size() < 4 ? std::string("验证签名失败") : text);
  }
  if (!SignByAuthType(*key, params.Srcdata, params.AuthType, -6026, kBadAuthType, failure))
    return failure;
  CPluginLog(kPluginLogInfo, "Sign:%s", m_sSignedData.c_str());
  if (!ReadKeySn(*key, true, failure) || !ReadCertificate(*key, failure)) return failure;
  login_.Remember(params.Pwd);
  return AuthAnswer();
}

AnswerMembers CPluginOperations::SOF_IsLogin(const RequestParams& params) {
  if (!login_.LoggedIn()) return Failure(-6024, kNotLoggedIn);
  // The literal KeySN "null" skips the serial comparison; because KeySN persists across requests,
  // an earlier request's value applies when this one sends none.
  if (params.KeySN != "null" && params.KeySN != keySn_)
    return Failure(-6025, "传入的UKey序列号与已登录UKey序列号不匹配");
  return {{"retCode", "0"}, {"retMsg", "UKey已登录"}, {"keySN", keySn_}};
}

AnswerMembers CPluginOperations::SOF_LoginSign(const RequestParams& params) {
  // Logged out first, so even a refused source or sign type ends the previous login.
  login_.Clear();
  if (params.Srcdata.empty()) return Failure(-6001, kEmptySource);
  if (params.AuthType != "P7" && params.AuthType != "P1") return Failure(-6005, kBadSignType);
  std::string& slot = CRequestParser::Instance().PasswordSlot();
  // prompt_, when set, replaces the PIN dialog; either one writes the PIN into the parser's
  // PasswordSlot, and only kIdOk continues.
  int result = prompt_ ? prompt_(slot) : ShowPasswordPrompt(slot);
  CPluginLog(kPluginLogDebug, "CPassword iRet:%d", result);
  if (result != platform::ui::kIdOk) return Failure(-6034, "用户取消操作或未输入密码");
  std::string pin = slot;
  if (pin.size() < 6) return Failure(-6002, "输入的密码长度异常");
  if (pin.size() > LoginState::kMaxPin) return Failure(-6002, kLongPin);
  std::unique_ptr<KeyComponent> key;
  AnswerMembers failure;
  if (!CreateKey(key, failure) || !LoginWith(*key, pin, failure) ||
      !SignByAuthType(*key, params.Srcdata, params.AuthType, -6007, kBadSignType, failure))
    return failure;
  CPluginLog(kPluginLogInfo, "m_sSignedData:%s", m_sSignedData.c_str());
  if (!ReadKeySn(*key, true, failure) || !ReadCertificate(*key, failure)) return failure;
  login_.Remember(pin);
  return {{"retCode", "0"},
          {"retMsg", kSuccess},
          {"keySN", keySn_},
          {"signdata", m_sSignedData},
          {"certdata", certificate_}};
}

AnswerMembers CPluginOperations::SOF_SignAfterLogin(const RequestParams& params) {
  if (params.Srcdata.empty()) return Failure(-6001, kEmptySource);
  if (!login_.LoggedIn()) return Failure(-6024, kNotLoggedIn);
  // Cleared so a failure here leaves no older signature behind.
  m_sSignedData.clear();
  std::unique_ptr<KeyComponent> key;
  AnswerMembers failure;
  // A fresh key object is logged in with the remembered PIN on every call.
  if (!CreateKey(key, failure) || !LoginWith(*key, login_.Pin(), failure) ||
      !SignByAuthType(*key, params.Srcdata, params.AuthType, -6009, kBadAuthType, failure) ||
      !ReadKeySn(*key, true, failure) || !ReadCertificate(*key, failure))
    return failure;
  return {{"retCode", "0"}, {"authdata", m_sSignedData}, {"retMsg", kSuccess}};
}

AnswerMembers CPluginOperations::SOF_BatchSign(const RequestParams& params) {
  return BatchSign(params, false);
}

AnswerMembers CPluginOperations::SOF_QuickSign(const RequestParams& params) {
  return BatchSign(params, true);
}

AnswerMembers CPluginOperations::BatchSign(const RequestParams& params, bool quick) {
  int count = BatchCount(params.SignNum);
  CPluginLog(kPluginLogDebug, "%d,%s,%s", count, params.AuthType.c_str(), params.BatchData.c_str());
  // The checks run in this order, which decides the error returned: not logged in, empty data, no
  // '#', count outside 1 to 50, then a mismatched item count.
  if (!login_.LoggedIn()) return Failure(-6024, kNotLoggedIn);
  if (params.BatchData.empty()) return Failure(-6001, kEmptySource);
  if (params.BatchData.find('#') == std::string::npos)
    return Failure(-6028, "未找到批量签名数据所需的格式符!");
  if (count < 1 || count > kMaxBatch) return Failure(-6027, "批量签名次数不在1-50之间!");
  // Cut drops a trailing '#' and merges repeated ones, so "a#b#" and "a##b" both give two items
  // and match SignNum 2. "#a#b" starts with the separator and stays one item, so it fails with
  // -6027.
  std::vector<std::string_view> items = CRequestParser::Cut(params.BatchData, '#');
  if (static_cast<int>(items.size()) != count)
    return Failure(-6027, "原文截取批量数据次数与参数设置不符！");

  m_sSignedData.clear();
  std::unique_ptr<KeyComponent> key;
  AnswerMembers failure;
  if (!CreateKey(key, failure) || !LoginWith(*key, login_.Pin(), failure)) return failure;
  // Quick mode signs every item with kQuickSign between kQuickStart and kQuickEnd, ignoring
  // AuthType; otherwise AuthType selects the P7 or P1 entry.
  int slot = pkicom::kQuickSign;
  if (!quick) {
    slot = params.AuthType == "P7" ? pkicom::kSignP7 : params.AuthType == "P1" ? pkicom::kSignP1 : 0;
    if (slot == 0) return Failure(-6005, kBadAuthType);
  } else {
    std::optional<int32_t> started = key->Number(pkicom::kQuickStart);
    if (!started) return CallFailure(*key);
    if (*started != 0) return ComponentFailure(*key, -6009);
  }
  std::string joined;
  bool missing = false;
  for (std::string_view item : items) {
    std::optional<std::string> signature = key->Text(slot, {std::string(item)});
    if (!signature) {
      if (quick) key->Number(pkicom::kQuickEnd);
      return CallFailure(*key);
    }
    // An item without a signature fails the batch: the page could not tell
    // which of its items went unsigned.
    missing = missing || signature->empty();
    if (missing) break;
    joined += *signature;
    // Each signature is followed by '#', so three items give "s1#s2#s3#".
    joined += '#';
  }
  // Also reached when the loop stops at an empty signature, so kQuickEnd follows kQuickStart on
  // that path too.
  if (quick) key->Number(pkicom::kQuickEnd);
  m_sSignedData = joined;
  if (missing || m_sSignedData.size() <= 51) return ComponentFailure(*key, -6009);
  if (!ReadKeySn(*key, true, failure)) return failure;
  // Only the quick answer carries certdata.
  if (quick)
    return {{"signdata", m_sSignedData}, {"certdata", certificate_}, {"retCode", "0"},
            {"retMsg", kSuccess},        {"keysn", keySn_}};
  return {{"signdata", m_sSignedData}, {"retCode", "0"}, {"retMsg", kSuccess}, {"keysn", keySn_}};
}
