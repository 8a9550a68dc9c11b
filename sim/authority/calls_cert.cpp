// Certificate check and renewal: checkCert, handleCert, operateCert,
// installResult, checkPay and incomplete.
#include <set>

#include "sim/authority/calls.h"
#include "sim/authority/text_util.h"

namespace authority {
namespace {

// Every refusal in this family is an XML answer with only the head code and message, and an empty
// body group.
HttpAnswer Fail(const char* code, const std::string& msg) {
  return XmlReply(code, msg);
}

// The message is the fixed prefix followed by the field name that Call::Missing returned. For
// example, an empty onlyNum gives code 4004 with onlyNum at the message's end.
HttpAnswer MissingField(const char* name) {
  return Fail(codes::kMissingField, std::string("缺少参数") + name);
}

// The renewal a holder may carry on with: its first renewal order that is
// not finished.
Order* OpenRenewal(World& w, const std::string& holder) {
  // The first matching order met in w.orders' iteration order wins. "done" and "closed" orders are
  // skipped, while "failed" ones still count as open, so a renewal whose install failed can be
  // carried on.
  for (auto& [n, o] : w.orders)
    if (o.holder == holder && o.business == "certPostpone" &&
        (o.status == "open" || o.status == "issued" || o.status == "failed"))
      return &o;
  return nullptr;
}

// Only the exact lowercase words pass; "True" or "1" are refused.
bool IsTrueOrFalse(const std::string& s) {
  return s == "true" || s == "false";
}

// cspName arrives as Base64 of its UTF-8 form.
bool CspNameReadable(const std::string& value) {
  // Returns false when the value does not decode, or decodes to nothing. The decoded name itself
  // is neither kept nor compared.
  std::string bytes;
  return FromBase64(value, bytes) && !bytes.empty();
}

// Revocation is checked before checkTip, so a revoked holder never sees its tip. Otherwise the
// type is "tip" with the tip as the message, or "normal".
HttpAnswer CheckCert(const Call& c, Services& s) {
  if (const char* m = c.Missing({"signCertSn"})) return MissingField(m);
  Holder* h = s.world.HolderByCert(c.Field("signCertSn"));
  if (!h) return Fail(codes::kUnknownCert, "证书不存在");
  if (h->revoked) return Fail(codes::kRevoked, "证书已注销");
  if (!h->checkTip.empty()) return XmlReply(codes::kOk, h->checkTip, {{"type", "tip"}});
  return XmlReply(codes::kOk, "证书状态正常", {{"type", "normal"}});
}

// The seal pairs sealName1/sealImg1, ... in the order of their numbers;
// false for a name without its image or the other way round.
bool SealPairs(const Call& c, std::vector<Seal>& out) {
  // Scanning stops at the first number that has neither field, so a gap ends the list. For
  // example, with sealName1/sealImg1 and sealName3/sealImg3 only pair 1 is read. Has counts a
  // field that is present even when it is empty.
  for (int n = 1;; ++n) {
    std::string name = "sealName" + std::to_string(n), img = "sealImg" + std::to_string(n);
    bool hasName = c.Has(name.c_str()), hasImg = c.Has(img.c_str());
    if (!hasName && !hasImg) return true;
    if (!hasName || !hasImg) return false;
    // Every received seal is taken as kind "company", with its image kept as sent.
    out.push_back({c.Field(name.c_str()), "company", c.Field(img.c_str())});
  }
}

// Issues the renewal of a prepared ("postpone") order for the holder's
// current key: the same public key, new certificates.
HttpAnswer PreparedRenewal(Order& o, Holder& h, Services& s) {
  Fields f = {{"type", "postpone"}, {"onlyNum", o.onlyNum}};
  // An issued order whose install was not reported answers again with the same certificates, so a
  // repeated call gets no second issue. A failed order has reported set, so it falls through and
  // is issued afresh.
  if (o.status == "issued" && !o.issued.reported) {
    f.insert(f.end(), {{"status", "1"},
                       {"lraInfo", o.issued.lraInfo},
                       {"signCert", o.issued.signCert},
                       {"encCert", o.issued.encCert}});
    return XmlReply(codes::kOk, "延期证书已制作", f);
  }
  // The renewal reuses the public key of the holder's current sign certificate. When no key can be
  // read from it, the answer is status 0 with the success code, not a failure.
  simcrypto::PKey key = PublicKeyOfCertificate(h.signCertDer);
  if (!key) {
    f.emplace_back("status", "0");
    return XmlReply(codes::kOk, "延期证书尚未制作完成", f);
  }
  Issued issued;
  std::string why;
  // The holder keeps its old certificate here; only an accepted "success" install result moves it
  // to the new one.
  if (!s.issuer.Issue(h, key.get(), SettingsFor(s.world, h), issued, why))
    return Fail(codes::kIssueFailed, why);
  o.issued = issued;
  o.status = "issued";
  f.insert(f.end(), {{"status", "1"},
                     {"lraInfo", issued.lraInfo},
                     {"signCert", issued.signCert},
                     {"encCert", issued.encCert}});
  return XmlReply(codes::kOk, "延期证书已制作", f);
}

// The stages run in order and each one returns: field checks, then holder and UKey checks, then
// the open renewal's tip, seal request and payment, and finally the issue or a request for a new
// key. A client therefore calls again until it reaches the last stage.
HttpAnswer HandleCert(const Call& c, Services& s) {
  if (const char* m = c.Missing({"signCertSn", "ukeySn", "isMainLock", "isFirst"}))
    return MissingField(m);
  std::string isFirst = c.Field("isFirst"), isMainLock = c.Field("isMainLock");
  std::string sealType = c.Field("sealType");
  if (!IsTrueOrFalse(isFirst) || !IsTrueOrFalse(isMainLock))
    return Fail(codes::kBadField, "isFirst和isMainLock应为true或false");
  // A main lock must name a seal type and any other lock must not. isMainLock "true" with no
  // sealType is refused, and so is "false" with a sealType.
  if ((isMainLock == "true") != !sealType.empty())
    return Fail(codes::kBadField, "isMainLock与sealType不符");
  std::vector<Seal> pairs;
  if (!SealPairs(c, pairs)) return Fail(codes::kBadField, "电子签章名称与图片不成对");
  Holder* h = s.world.HolderByCert(c.Field("signCertSn"));
  if (!h) return Fail(codes::kUnknownCert, "证书不存在");
  if (h->revoked) return Fail(codes::kRevoked, "证书已注销");
  // A holder with no recorded UKey serial accepts any UKey, and this call does not record one.
  if (!h->ukeySn.empty() && h->ukeySn != c.Field("ukeySn"))
    return Fail(codes::kBadField, "UKey序列号与证书不符");
  Order* o = OpenRenewal(s.world, h->id);
  if (!o) return Fail(codes::kWrongState, "当前证书无可办理的延期业务");

  // Seals sent on any call replace the order's received ones and count as the answer to the seal
  // request.
  if (!pairs.empty()) {
    o->receivedSeals = pairs;
    o->sealsAsked = true;
  }
  // The tip comes only when isFirst is "true", so the client's follow-up call with "false" gets
  // past it.
  if (!o->tip.empty() && isFirst == "true")
    return XmlReply(codes::kOk, o->tip, {{"type", "tip"}, {"onlyNum", o->onlyNum}});
  // The seals are asked for once: a client that does not send them the
  // second time carries on without them.
  if (o->askSeals && sealType == "dianju" && !o->sealsAsked) {
    o->sealsAsked = true;
    return XmlReply(codes::kOk, "请上传UKey中的电子签章",
                    {{"type", "seal"}, {"onlyNum", o->onlyNum}});
  }
  // The pay page address is built from the client's own base URL, so it points at this simulator
  // under the same prefix.
  if (o->payRequired && !o->paid)
    return XmlReply(codes::kOk, "请支付证书延期费用",
                    {{"type", "pay"},
                     {"status", "0"},
                     {"url", c.baseUrl + "/pages/pay.html?onlyNum=" + o->onlyNum},
                     {"onlyNum", o->onlyNum}});
  // Only "postpone" orders are issued here. Any other type answers status 0, and the key request
  // goes to operateCert. tips is "format" when the order's format flag is set.
  if (o->type == "postpone") return PreparedRenewal(*o, *h, s);
  return XmlReply(codes::kOk, "请生成新的证书请求",
                  {{"type", o->type},
                   {"status", "0"},
                   {"onlyNum", o->onlyNum},
                   {"tips", o->format ? "format" : ""}});
}

HttpAnswer OperateCert(const Call& c, Services& s) {
  if (const char* m = c.Missing({"type", "onlyNum", "keyReq", "cspName"})) return MissingField(m);
  if (!CspNameReadable(c.Field("cspName"))) return Fail(codes::kBadField, "cspName不是Base64数据");
  Order* o = s.world.FindOrder(c.Field("onlyNum"));
  if (!o) return Fail(codes::kUnknownOrder, "订单不存在");
  // The order is found by onlyNum alone, so download orders made by downloadCert.xml are also
  // served here. "issued" and "failed" orders may be issued again, and each issue replaces
  // o->issued.
  if (o->status == "done" || o->status == "closed") return Fail(codes::kWrongState, "业务已办结");
  if (c.Field("type") != o->type) return Fail(codes::kBadField, "业务类型与订单不符");
  if (o->payRequired && !o->paid) return Fail(codes::kWrongState, "订单尚未支付");
  Holder* h = s.world.FindHolder(o->holder);
  if (!h) return Fail(codes::kUnknownOrder, "订单没有证书持有人");
  KeyRequest req;
  std::string why;
  if (!ReadKeyRequest(c.Field("keyReq"), req, why)) return Fail(codes::kBadField, why);
  // The request's algorithm must match the holder: an SM2 request for a holder whose certType is
  // not "SM2" gives 4010, and so does the reverse.
  if (req.Sm2() != (h->certType == "SM2"))
    return Fail(codes::kWrongAlgorithm, "证书请求的算法与证书类型" + h->certType + "不符");
  Issued issued;
  if (!s.issuer.Issue(*h, req.key.get(), SettingsFor(s.world, *h), issued, why))
    return Fail(codes::kIssueFailed, why);
  o->issued = issued;
  o->status = "issued";
  return XmlReply(codes::kOk, "证书签发成功",
                  {{"type", o->type},
                   {"status", "1"},
                   {"lraInfo", issued.lraInfo},
                   {"signCert", issued.signCert},
                   {"encCert", issued.encCert},
                   {"onlyNum", o->onlyNum},
                   {"tips", o->deliverSeals ? "seal" : ""}});
}

HttpAnswer InstallResult(const Call& c, Services& s) {
  if (const char* m = c.Missing({"onlyNum", "result"})) return MissingField(m);
  std::string result = c.Field("result");
  if (result != "success" && result != "fail")
    return Fail(codes::kBadField, "result应为success或fail");
  Order* o = s.world.FindOrder(c.Field("onlyNum"));
  if (!o) return Fail(codes::kUnknownOrder, "订单不存在");
  // Every report is kept in world.reports, accepted or not. accepted stays false unless the checks
  // below pass, and the path records which call sent it.
  InstallReport report{o->onlyNum, c.path, result, c.Field("reason"), false, NowSeconds()};
  if (o->issued.signCert.empty()) {
    s.world.reports.push_back(report);
    return Fail(codes::kWrongState, "该订单尚未签发证书");
  }
  // Only the first report of an issue is accepted; a second one gets 4009 whatever its result.
  if (o->issued.reported) {
    s.world.reports.push_back(report);
    return Fail(codes::kRepeated, "该证书的安装结果已提交");
  }
  report.accepted = true;
  s.world.reports.push_back(report);
  o->issued.reported = true;
  // A failed install leaves the holder's certificate as it was. The order's "failed" status is
  // still taken as open by OpenRenewal and OperateCert, so it can be issued again.
  if (result == "fail") {
    o->status = "failed";
    return XmlReply(codes::kOk, "安装失败结果已记录");
  }
  o->status = "done";
  // On success the holder takes the new certificate. HolderByCert later finds it by this serial in
  // normal form, and a later renewal reads its public key from this DER.
  if (Holder* h = s.world.FindHolder(o->holder)) {
    h->signCertSn = NormalSerial(o->issued.serial);
    h->certNotAfter = o->issued.notAfter;
    h->signCertDer = o->issued.signCertDer;
  }
  return XmlReply(codes::kOk, "安装结果已记录");
}

HttpAnswer CheckPay(const Call& c, Services& s) {
  if (const char* m = c.Missing({"onlyNum"})) return MissingField(m);
  Order* o = s.world.FindOrder(c.Field("onlyNum"));
  if (!o) return Fail(codes::kUnknownOrder, "订单不存在");
  // An order that needs no payment refuses the query instead of answering paid. status is 1 when
  // paid, else 0.
  if (!o->payRequired) return Fail(codes::kWrongState, "该订单无需支付");
  return XmlReply(codes::kOk, o->paid ? "已支付" : "未支付",
                  {{"type", "pay"}, {"status", o->paid ? "1" : "0"}});
}

HttpAnswer Incomplete(const Call& c, Services& s) {
  if (const char* m = c.Missing({"signCertSn", "ukeySn"})) return MissingField(m);
  Holder* h = s.world.HolderByCert(c.Field("signCertSn"));
  if (!h) return Fail(codes::kUnknownCert, "证书不存在");
  std::vector<std::string> open;
  // Each unfinished business kind is collected once, in the order met, and downloads are left out.
  // For example, two open certPostpone orders give the tip certPostpone, not
  // certPostpone,certPostpone.
  for (const auto& [n, o] : s.world.orders)
    if (o.holder == h->id && o.business != "download" &&
        (o.status == "open" || o.status == "issued" || o.status == "failed"))
      if (std::find(open.begin(), open.end(), o.business) == open.end()) open.push_back(o.business);
  // With nothing pending the type is "handle" and no tip field is sent.
  if (open.empty()) return XmlReply(codes::kOk, "无未完成业务", {{"type", "handle"}});
  std::string tip;
  for (const std::string& b : open) tip += (tip.empty() ? "" : ",") + b;
  return XmlReply(codes::kOk, "存在未完成业务", {{"type", "tip"}, {"tip", tip}});
}

}  // namespace

// None of these entries sets prefixMatch or unsigned_, so each path is matched at the end of the
// request path and needs a signed form.
void AddCertCalls(std::vector<CallEntry>& table) {
  table.push_back({"/certApi/checkCert.xml", CheckCert});
  table.push_back({"/certApi/handleCert.xml", HandleCert});
  table.push_back({"/certApi/operateCert.xml", OperateCert});
  table.push_back({"/certApi/installResult.xml", InstallResult});
  table.push_back({"/certApi/checkPay.xml", CheckPay});
  table.push_back({"/certApi/incomplete.xml", Incomplete});
}

}  // namespace authority
