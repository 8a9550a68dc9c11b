// Certificate download and issue: the authorization code calls
// (getCertType.xml, downloadCert.xml, downloadSeal.xml), the system issue
// (/ismpIssueApi/) and the online new application (/newApplyApi/).
#include "sim/authority/calls.h"
#include "sim/authority/text_util.h"

namespace authority {
namespace {

// Both families refuse a missing field with code 4004 and the field name after the same prefix;
// only the answer family differs.
HttpAnswer XmlMissing(const char* name) {
  return XmlReply(codes::kMissingField, std::string("缺少参数") + name);
}
HttpAnswer JsonMissing(const char* name) {
  return JsonReply(codes::kMissingField, std::string("缺少参数") + name);
}

// An authorization code the holder of `ukeySn` may use, or the failure.
License* UsableLicense(const Call& c, Services& s, std::string& code, std::string& msg) {
  // The checks run in order: the code is known, not spent, has a holder, and matches the UKey.
  auto it = s.world.licenses.find(c.Field("license"));
  if (it == s.world.licenses.end()) {
    code = codes::kBadLicense;
    msg = "授权码无效";
    return nullptr;
  }
  License& l = it->second;
  Order* done = l.onlyNum.empty() ? nullptr : s.world.FindOrder(l.onlyNum);
  // A used code stays usable while its order exists and is not done, so a download that failed or
  // was never installed can be retried with the same code. A used code whose order cannot be found
  // is spent.
  if (l.used && (!done || done->status == "done")) {
    code = codes::kBadLicense;
    msg = "授权码已使用";
    return nullptr;
  }
  Holder* h = s.world.FindHolder(l.holder);
  if (!h) {
    code = codes::kBadLicense;
    msg = "授权码没有对应的证书持有人";
    return nullptr;
  }
  // A holder with no recorded UKey serial accepts any UKey. DownloadCert records the serial on
  // success, which ties the code to that UKey from then on.
  if (!h->ukeySn.empty() && h->ukeySn != c.Field("ukeySn")) {
    code = codes::kBadField;
    msg = "授权码与UKey不符";
    return nullptr;
  }
  return &l;
}

HttpAnswer GetCertType(const Call& c, Services& s) {
  if (const char* m = c.Missing({"ukeySn", "license"})) return XmlMissing(m);
  std::string code, msg;
  License* l = UsableLicense(c, s, code, msg);
  if (!l) return XmlReply(code, msg);
  // UsableLicense returns the license only after finding its holder, so this lookup finds one.
  const Holder& h = *s.world.FindHolder(l->holder);
  return XmlReply(codes::kOk, "成功",
                  {{"certType", h.certType}, {"tips", l->format ? "format" : ""}});
}

// Reads and checks the key request of an issue against the certificate type
// of the business; the failure goes into `failure`.
bool RequestFor(const Call& c, const std::string& certType, KeyRequest& req, std::string& code,
                std::string& msg) {
  // ReadKeyRequest writes its own message into msg; only the code is set here.
  if (!ReadKeyRequest(c.Field("keyReq"), req, msg)) {
    code = codes::kBadField;
    return false;
  }
  if (req.Sm2() != (certType == "SM2")) {
    code = codes::kWrongAlgorithm;
    msg = "证书请求的算法与证书类型" + certType + "不符";
    return false;
  }
  return true;
}

HttpAnswer DownloadCert(const Call& c, Services& s) {
  if (const char* m = c.Missing({"ukeySn", "cspName", "keyReq", "license"})) return XmlMissing(m);
  std::string csp;
  // The CSP name must decode to something, but its content is not used.
  if (!FromBase64(c.Field("cspName"), csp) || csp.empty())
    return XmlReply(codes::kBadField, "cspName不是Base64数据");
  std::string code, msg;
  License* l = UsableLicense(c, s, code, msg);
  if (!l) return XmlReply(code, msg);
  Holder& h = *s.world.FindHolder(l->holder);
  KeyRequest req;
  // All checks run before the world is changed, so a refused call leaves the license, holder and
  // orders untouched.
  if (!RequestFor(c, h.certType, req, code, msg)) return XmlReply(code, msg);

  // The order of the code is made once; a retry before the install
  // succeeded continues it.
  Order order;
  // A retry works on a copy of the existing order and stores it back at the end. A first call
  // draws a new number with "D".
  Order* existing = l->onlyNum.empty() ? nullptr : s.world.FindOrder(l->onlyNum);
  if (existing) {
    order = *existing;
  } else {
    order.onlyNum = s.world.NewNumber("D");
    order.holder = h.id;
    order.business = "download";
    order.type = l->type;
    order.license = l->license;
    order.deliverSeals = l->seals;
  }
  Fields f = {{"type", order.type}};
  // A two-step code issues nothing here: the answer has status 0 and the order number but no
  // certificates. The key request has still been read and checked.
  if (l->twoStep) {
    f.insert(f.end(),
             {{"status", "0"}, {"onlyNum", order.onlyNum}, {"tips", l->seals ? "seal" : ""}});
  } else {
    Issued issued;
    std::string why;
    // A failed issue returns before the license is marked, so the code stays unused and no order
    // is stored.
    if (!s.issuer.Issue(h, req.key.get(), SettingsFor(s.world, h), issued, why))
      return XmlReply(codes::kIssueFailed, why);
    order.issued = issued;
    order.status = "issued";
    f.insert(f.end(), {{"status", "1"},
                       {"lraInfo", issued.lraInfo},
                       {"signCert", issued.signCert},
                       {"encCert", issued.encCert},
                       {"onlyNum", order.onlyNum},
                       {"tips", l->seals ? "seal" : ""}});
  }
  // Only here does the call change the world. The license is spent and linked to the order, the
  // sent UKey serial becomes the holder's, and the order is stored or replaced under its number.
  l->used = true;
  l->onlyNum = order.onlyNum;
  h.ukeySn = c.Field("ukeySn");
  s.world.orders[order.onlyNum] = order;
  return XmlReply(codes::kOk, "成功", f);
}

HttpAnswer DownloadSeal(const Call& c, Services& s) {
  if (const char* m = c.Missing({"onlyNum"})) return XmlMissing(m);
  Order* o = s.world.FindOrder(c.Field("onlyNum"));
  if (!o) return XmlReply(codes::kUnknownOrder, "订单不存在");
  // Seals are delivered only for orders made with a seal license, and only once certificates have
  // been issued.
  if (!o->deliverSeals) return XmlReply(codes::kWrongState, "该订单无电子签章");
  if (o->issued.signCert.empty()) return XmlReply(codes::kWrongState, "该订单尚未签发证书");
  const Holder* h = s.world.FindHolder(o->holder);
  Fields f;
  // At most the holder's first five seals are listed, numbered from 1. A missing holder gives an
  // empty success.
  for (size_t i = 0; h && i < h->seals.size() && i < 5; ++i) {
    f.emplace_back("sealName" + std::to_string(i + 1), h->seals[i].name);
    f.emplace_back("seal" + std::to_string(i + 1), SealImage(h->seals[i], *h));
  }
  return XmlReply(codes::kOk, "成功", f);
}

// The report of an issue's outcome shared by both JSON families.
HttpAnswer JsonInstallResult(const Call& c, Services& s, const std::string& key, Issued& issued,
                             std::string& status, Holder* holder) {
  // This follows the same rules as installResult.xml: every report is recorded, a report before
  // any issue gets 4006, a repeat gets 4009, and only the first report of an issue is accepted.
  std::string result = c.Field("result");
  if (result != "success" && result != "fail")
    return JsonReply(codes::kBadField, "result应为success或fail");
  InstallReport report{key, c.path, result, c.Field("reason"), false, NowSeconds()};
  if (issued.signCert.empty()) {
    s.world.reports.push_back(report);
    return JsonReply(codes::kWrongState, "尚未签发证书");
  }
  if (issued.reported) {
    s.world.reports.push_back(report);
    return JsonReply(codes::kRepeated, "该证书的安装结果已提交");
  }
  report.accepted = true;
  s.world.reports.push_back(report);
  issued.reported = true;
  // status is the caller's record field, passed by reference, so the record moves to "done" or
  // "failed". The holder, when found, takes the new certificate only on success.
  status = result == "success" ? "done" : "failed";
  if (result == "success" && holder) {
    holder->signCertSn = NormalSerial(issued.serial);
    holder->certNotAfter = issued.notAfter;
    holder->signCertDer = issued.signCertDer;
  }
  return JsonReply(codes::kOk, "安装结果已记录");
}

// ---- system issue ----

IssueRecord* Record(const Call& c, Services& s, HttpAnswer& failure) {
  // A record needs both its certId and the operator it was given to; a wrong adminId gives 4011
  // even though the record exists.
  auto it = s.world.issues.find(c.Field("certId"));
  if (it == s.world.issues.end()) {
    failure = JsonReply(codes::kUnknownOrder, "发证记录不存在");
    return nullptr;
  }
  if (it->second.adminId != c.Field("adminId")) {
    failure = JsonReply(codes::kWrongOperator, "发证操作员不符");
    return nullptr;
  }
  return &it->second;
}

HttpAnswer IsmpIssueCert(const Call& c, Services& s) {
  if (const char* m = c.Missing({"ukeySn", "cspName", "keyReq", "certId", "adminId"}))
    return JsonMissing(m);
  HttpAnswer failure;
  IssueRecord* r = Record(c, s, failure);
  if (!r) return failure;
  // An issued record that has not been installed may be issued again, and each issue replaces
  // r->issued.
  if (r->status == "done") return JsonReply(codes::kWrongState, "证书已签发并安装");
  Holder* h = s.world.FindHolder(r->holder);
  if (!h) return JsonReply(codes::kUnknownOrder, "发证记录没有证书持有人");
  simcrypto::PKey key;
  if (r->issueType == "postpone") {
    // A renewal through the issue call keeps the key: no request is made.
    if (c.Field("keyReq") != "111") return JsonReply(codes::kBadField, "延期发证的keyReq应为111");
    key = PublicKeyOfCertificate(h->signCertDer);
    if (!key) return JsonReply(codes::kWrongState, "没有可延期的证书");
    if (EVP_PKEY_is_a(key.get(), "SM2") != (r->certType == "SM2"))
      return JsonReply(codes::kWrongAlgorithm, "证书类型不符");
  } else {
    KeyRequest req;
    std::string code, msg;
    if (!RequestFor(c, r->certType, req, code, msg)) return JsonReply(code, msg);
    key = std::move(req.key);
  }
  Issued issued;
  std::string why;
  if (!s.issuer.Issue(*h, key.get(), SettingsFor(s.world, *h), issued, why))
    return JsonReply(codes::kIssueFailed, why);
  r->issued = issued;
  r->status = "issued";
  // The sent UKey serial becomes the holder's. Seals go only with a new issue, at most three, as
  // sealName1/sealImg1 onward.
  h->ukeySn = c.Field("ukeySn");
  Fields f = {
      {"lraInfo", issued.lraInfo}, {"signCert", issued.signCert}, {"encCert", issued.encCert}};
  if (r->issueType != "postpone")
    for (size_t i = 0; i < h->seals.size() && i < 3; ++i) {
      f.emplace_back("sealName" + std::to_string(i + 1), h->seals[i].name);
      f.emplace_back("sealImg" + std::to_string(i + 1), SealImage(h->seals[i], *h));
    }
  return JsonReply(codes::kOk, "证书签发成功", f);
}

HttpAnswer IsmpInstallResult(const Call& c, Services& s) {
  if (const char* m = c.Missing({"certId", "result", "adminId"})) return JsonMissing(m);
  HttpAnswer failure;
  IssueRecord* r = Record(c, s, failure);
  if (!r) return failure;
  // The report is keyed by certId.
  return JsonInstallResult(c, s, r->certId, r->issued, r->status, s.world.FindHolder(r->holder));
}

// ---- online new application ----

Application* ApplicationOf(const Call& c, Services& s, HttpAnswer& failure) {
  auto it = s.world.applications.find(c.Field("uuid"));
  if (it == s.world.applications.end()) {
    failure = JsonReply(codes::kUnknownOrder, "申请记录不存在");
    return nullptr;
  }
  // The application is found by uuid, and its onlyNum acts as the download code: a known uuid sent
  // with another onlyNum gets 4005.
  if (it->second.onlyNum != c.Field("onlyNum")) {
    failure = JsonReply(codes::kBadLicense, "证书下载码错误");
    return nullptr;
  }
  return &it->second;
}

HttpAnswer NewApplyGetCertType(const Call& c, Services& s) {
  if (const char* m = c.Missing({"uuid", "onlyNum"})) return JsonMissing(m);
  HttpAnswer failure;
  Application* a = ApplicationOf(c, s, failure);
  if (!a) return failure;
  // Only "done" blocks the call; an application that is issued but not installed can be queried
  // and issued again.
  if (a->status == "done") return JsonReply(codes::kWrongState, "证书已下载");
  return JsonReply(codes::kOk, "成功", {{"certType", a->certType}});
}

HttpAnswer NewApplyIssueCert(const Call& c, Services& s) {
  if (const char* m = c.Missing({"ukeySn", "cspName", "keyReq", "onlyNum", "uuid"}))
    return JsonMissing(m);
  HttpAnswer failure;
  Application* a = ApplicationOf(c, s, failure);
  if (!a) return failure;
  if (a->status == "done") return JsonReply(codes::kWrongState, "证书已下载");
  // uniqueId is compared only when the application has one.
  if (!a->uniqueId.empty() && a->uniqueId != c.Field("uniqueId"))
    return JsonReply(codes::kBadField, "申请的唯一标识不符");
  Holder* h = s.world.FindHolder(a->holder);
  if (!h) return JsonReply(codes::kUnknownOrder, "申请记录没有证书持有人");
  KeyRequest req;
  std::string code, msg;
  if (!RequestFor(c, a->certType, req, code, msg)) return JsonReply(code, msg);
  Issued issued;
  if (!s.issuer.Issue(*h, req.key.get(), SettingsFor(s.world, *h), issued, msg))
    return JsonReply(codes::kIssueFailed, msg);
  a->issued = issued;
  a->status = "issued";
  h->ukeySn = c.Field("ukeySn");
  Fields f = {
      {"lraInfo", issued.lraInfo}, {"signCert", issued.signCert}, {"encCert", issued.encCert}};
  // Each JSON member takes the first holder seal of its kind, and a kind the holder lacks leaves
  // its member out. For example, two company seals and a signature give entSeal from the first
  // company seal, plus frSign, but no frSeal.
  static const std::pair<const char*, const char*> kSeals[] = {
      {"company", "entSeal"}, {"legal", "frSeal"}, {"signature", "frSign"}};
  for (const auto& [kind, member] : kSeals)
    for (const Seal& seal : h->seals)
      if (seal.kind == kind) {
        f.emplace_back(member, SealImage(seal, *h));
        break;
      }
  return JsonReply(codes::kOk, "证书签发成功", f);
}

HttpAnswer NewApplyInstallResult(const Call& c, Services& s) {
  if (const char* m = c.Missing({"onlyNum", "uuid", "result"})) return JsonMissing(m);
  HttpAnswer failure;
  Application* a = ApplicationOf(c, s, failure);
  if (!a) return failure;
  // The report is keyed by the application's uuid.
  return JsonInstallResult(c, s, a->uuid, a->issued, a->status, s.world.FindHolder(a->holder));
}

}  // namespace

// These paths without .xml are the JSON family, the same family FamilyAnswer picks for them.
void AddIssueCalls(std::vector<CallEntry>& table) {
  table.push_back({"/certApi/getCertType.xml", GetCertType});
  table.push_back({"/certApi/downloadCert.xml", DownloadCert});
  table.push_back({"/certApi/downloadSeal.xml", DownloadSeal});
  table.push_back({"/ismpIssueApi/issueCert", IsmpIssueCert});
  table.push_back({"/ismpIssueApi/installResult", IsmpInstallResult});
  table.push_back({"/newApplyApi/getCertType", NewApplyGetCertType});
  table.push_back({"/newApplyApi/issueCert", NewApplyIssueCert});
  table.push_back({"/newApplyApi/installResult", NewApplyInstallResult});
}

}  // namespace authority
