// PIN recovery: certUnlockApply, checkPhone, verify, unlockInfoCheck,
// unlockResult and forgetPhone under /unlockApi/.
#include <openssl/rand.h>

#include <regex>

#include "sim/authority/calls.h"
#include "sim/authority/text_util.h"

namespace authority {
namespace {

// SMS codes are good for five minutes.
constexpr int64_t kSmsLifetimeSeconds = 300;

// Every missing-field reply goes through here, so the code is always codes::kMissingField and the
// name reported by the Missing check is appended to the message.
HttpAnswer Missing(const char* name) {
  return XmlReply(codes::kMissingField, std::string("缺少参数") + name);
}

// Looks up the request's onlyNum among the world's unlocks and returns nullptr when it is absent.
// The pointer lets callers change the stored unlock in place.
Unlock* UnlockOf(const Call& c, Services& s) {
  auto it = s.world.unlocks.find(c.Field("onlyNum"));
  return it == s.world.unlocks.end() ? nullptr : &it->second;
}

// A phone stored on the unlock wins. Otherwise the holder's phone is used, or an empty string when
// the holder is not found, which CheckPhone can never match because it requires eleven digits.
std::string ReservedPhone(const Unlock& u, World& w) {
  if (!u.phone.empty()) return u.phone;
  const Holder* h = w.FindHolder(u.holder);
  return h ? h->phone : std::string();
}

// Built on the caller's own baseUrl, with onlyNum in the query.
std::string UploadUrl(const Call& c, const Unlock& u) {
  return c.baseUrl + "/pages/upload.html?onlyNum=" + u.onlyNum;
}

// Each digit is one random byte taken modulo 10, so n must not exceed the 16 bytes drawn.
std::string RandomDigits(size_t n) {
  std::string out;
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  for (size_t i = 0; i < n; ++i) out += static_cast<char>('0' + b[i] % 10);
  return out;
}

HttpAnswer CertUnlockApply(const Call& c, Services& s) {
  if (const char* m = c.Missing({"signCertSn", "ukeySn"})) return Missing(m);
  Holder* h = s.world.HolderByCert(c.Field("signCertSn"));
  if (!h) return XmlReply(codes::kUnknownCert, "证书不存在");
  // The UKey serial is compared only when the holder has one on record; an empty one lets any
  // ukeySn through.
  if (!h->ukeySn.empty() && h->ukeySn != c.Field("ukeySn"))
    return XmlReply(codes::kBadField, "UKey序列号与证书不符");
  // Takes the first unlock of this holder that has not yet succeeded, in the container's iteration
  // order. Succeeded unlocks are skipped, so a holder whose requests have all succeeded gets
  // kNoUnlock.
  Unlock* u = nullptr;
  for (auto& [n, candidate] : s.world.unlocks)
    if (candidate.holder == h->id && !candidate.succeeded) {
      u = &candidate;
      break;
    }
  if (!u) return XmlReply(codes::kNoUnlock, "未找到找回密码申请，请先提交申请");
  // The order of these checks decides the answer. Phone mode always asks for SMS, even when the
  // code is already activated. Upload mode asks for materials until they are uploaded. After that,
  // an activated code is handed out; otherwise the holder is told to call.
  if (u->mode == "phone")
    return XmlReply(codes::kOk, "请进行短信验证",
                    {{"type", "phone"},
                     {"status", "0"},
                     {"phone", ReservedPhone(*u, s.world)},
                     {"onlyNum", u->onlyNum}});
  if (u->mode == "upload" && !u->uploaded)
    return XmlReply(
        codes::kOk, "请上传申请材料",
        {{"type", "upload"}, {"status", "0"}, {"url", UploadUrl(c, *u)}, {"onlyNum", u->onlyNum}});
  if (u->activated)
    return XmlReply(codes::kOk, "解锁码已激活",
                    {{"type", "unlock"},
                     {"status", "0"},
                     {"unlockNum", u->unlockNum},
                     {"onlyNum", u->onlyNum}});
  // Not yet activated: the holder asks the customer service for the code.
  return XmlReply(codes::kOk, "请致电客服激活解锁码",
                  {{"type", "code"}, {"status", "0"}, {"onlyNum", u->onlyNum}});
}

HttpAnswer CheckPhone(const Call& c, Services& s) {
  if (const char* m = c.Missing({"onlyNum", "phone"})) return Missing(m);
  Unlock* u = UnlockOf(c, s);
  if (!u) return XmlReply(codes::kNoUnlock, "找回密码申请不存在");
  std::string phone = c.Field("phone");
  // Accepts exactly eleven digits, the first of which is 1; the format is checked before the
  // reserved phone, so a malformed number gets kBadField rather than kWrongPhone.
  if (!std::regex_match(phone, std::regex("1[0-9]{10}")))
    return XmlReply(codes::kBadField, "手机号应为11位数字");
  if (phone != ReservedPhone(*u, s.world))
    return XmlReply(codes::kWrongPhone, "手机号与办理证书时预留的不一致");
  SmsCode sms;
  sms.smsUniqued = s.world.NewNumber("SMS");
  sms.onlyNum = u->onlyNum;
  sms.phone = phone;
  // A preset smsCode on the unlock is sent on every call; otherwise a fresh six-digit code is
  // drawn each time.
  sms.code = u->smsCode.empty() ? RandomDigits(6) : u->smsCode;
  sms.time = NowSeconds();
  // Each call appends a new entry with its own SmsUniqued. Earlier entries stay, and Verify
  // accepts them until they are used or expire.
  s.world.sms.push_back(sms);
  return XmlReply(codes::kOk, "验证码已发送",
                  {{"type", "verify"}, {"status", "0"}, {"SmsUniqued", sms.smsUniqued}});
}

HttpAnswer Verify(const Call& c, Services& s) {
  if (const char* m = c.Missing({"onlyNum", "SmsUniqued", "phoneCode"})) return Missing(m);
  Unlock* u = UnlockOf(c, s);
  if (!u) return XmlReply(codes::kNoUnlock, "找回密码申请不存在");
  SmsCode* sms = nullptr;
  // There is no break, so the last entry matching both SmsUniqued and this onlyNum is kept; an
  // identifier issued for another request is not found.
  for (SmsCode& candidate : s.world.sms)
    if (candidate.smsUniqued == c.Field("SmsUniqued") && candidate.onlyNum == u->onlyNum)
      sms = &candidate;
  if (!sms) return XmlReply(codes::kWrongSms, "短信标识无效");
  if (sms->used) return XmlReply(codes::kWrongSms, "验证码已使用");
  // An SMS sent at 1000 s is accepted up to 1300 and expired from 1301, since only a difference
  // over 300 fails.
  if (NowSeconds() - sms->time > kSmsLifetimeSeconds)
    return XmlReply(codes::kWrongSms, "验证码已过期");
  // A wrong code leaves the entry unused, so the holder may retry until it expires.
  if (sms->code != c.Field("phoneCode")) return XmlReply(codes::kWrongSms, "验证码错误");
  // Setting used only after every check makes each code single-use. verified then lets
  // UnlockInfoCheck report status "0".
  sms->used = true;
  u->verified = true;
  return XmlReply(
      codes::kOk, "短信验证通过",
      {{"type", "verify"}, {"status", "0"}, {"unlockNum", u->unlockNum}, {"phone", sms->phone}});
}

HttpAnswer UnlockInfoCheck(const Call& c, Services& s) {
  if (const char* m = c.Missing({"onlyNum"})) return Missing(m);
  Unlock* u = UnlockOf(c, s);
  if (!u) return XmlReply(codes::kNoUnlock, "找回密码申请不存在");
  // This is the same upload gate as in CertUnlockApply. Status "0" means activated or
  // SMS-verified; "1" means the code is still inactive.
  if (u->mode == "upload" && !u->uploaded)
    return XmlReply(codes::kOk, "请上传申请材料",
                    {{"type", "upload"}, {"status", "0"}, {"url", UploadUrl(c, *u)}});
  if (u->activated || u->verified)
    return XmlReply(codes::kOk, "解锁码已激活", {{"type", "unlock"}, {"status", "0"}});
  return XmlReply(codes::kOk, "解锁码尚未激活", {{"type", "unlock"}, {"status", "1"}});
}

HttpAnswer UnlockResult(const Call& c, Services& s) {
  if (const char* m = c.Missing({"onlyNum", "result", "reason"})) return Missing(m);
  Unlock* u = UnlockOf(c, s);
  if (!u) return XmlReply(codes::kNoUnlock, "找回密码申请不存在");
  std::smatch m;
  std::string result = c.Field("result");
  // m[1] is the outcome and m[2] the method; for example, "fail_phone" gives "fail" and "phone".
  if (!std::regex_match(result, m, std::regex("(success|fail)_(unlocknum|phone)")))
    return XmlReply(codes::kBadField, "result应为success_或fail_加认证方式");
  std::string reason;
  // reason must be the Base64 of the outcome word alone, so "success_unlocknum" needs the Base64
  // of "success". Undecodable Base64 fails the same way.
  if (!FromBase64(c.Field("reason"), reason) || reason != m[1].str())
    return XmlReply(codes::kBadField, "reason与result不符");
  // The report starts with accepted false and records the path the result arrived on and the time.
  InstallReport report{u->onlyNum, c.path, result, reason, false, NowSeconds()};
  // After success, further results are still recorded but stay unaccepted and are answered with
  // kRepeated.
  if (u->succeeded) {
    s.world.reports.push_back(report);
    return XmlReply(codes::kRepeated, "密码已重置，结果已提交");
  }
  // Failed attempts may be reported again and again: the holder may retry.
  report.accepted = true;
  s.world.reports.push_back(report);
  // Only a success closes the unlock, which also takes it out of CertUnlockApply's search;
  // failures can be reported any number of times.
  if (m[1] == "success") u->succeeded = true;
  return XmlReply(codes::kOk, "结果已记录");
}

HttpAnswer ForgetPhone(const Call& c, Services& s) {
  if (const char* m = c.Missing({"onlyNum"})) return Missing(m);
  Unlock* u = UnlockOf(c, s);
  if (!u) return XmlReply(codes::kNoUnlock, "找回密码申请不存在");
  // The stored forgetPhone value picks the fallback: "upload" switches the request to material
  // upload, and any other value switches it to the call-the-service path.
  if (u->forgetPhone == "upload") {
    u->mode = "upload";
    return XmlReply(
        codes::kOk, "请上传变更手机号的申请材料",
        {{"type", "upload"}, {"status", "0"}, {"onlyNum", u->onlyNum}, {"url", UploadUrl(c, *u)}});
  }
  u->mode = "unlock";
  // unlockNum is sent empty until the code is activated.
  return XmlReply(codes::kOk, "请致电客服激活解锁码",
                  {{"type", "unlock"},
                   {"status", "0"},
                   {"onlyNum", u->onlyNum},
                   {"unlockNum", u->activated ? u->unlockNum : ""}});
}

}  // namespace

// Registers the six recovery handlers under exact paths.
void AddUnlockCalls(std::vector<CallEntry>& table) {
  table.push_back({"/unlockApi/certUnlockApply.xml", CertUnlockApply});
  table.push_back({"/unlockApi/checkPhone.xml", CheckPhone});
  table.push_back({"/unlockApi/verify.xml", Verify});
  table.push_back({"/unlockApi/unlockInfoCheck.xml", UnlockInfoCheck});
  table.push_back({"/unlockApi/unlockResult.xml", UnlockResult});
  table.push_back({"/unlockApi/forgetPhone.xml", ForgetPhone});
}

}  // namespace authority
