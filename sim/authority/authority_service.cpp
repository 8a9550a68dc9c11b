/*
 * Serves the simulated authority. Handle sends /__admin/ paths to HandleAdmin and everything else
 * to HandleService, which records the request, checks its signature when checking is on, and asks
 * Answer for the reply before applying any armed fault. Answer tries scripted answers first, then
 * page paths, then the call table filled in by the constructor. mutex_ guards the apps, the verify
 * switch and the records; worldMutex_ guards the world, the stateful flag and the port. None of
 * these methods holds both locks at once.
 */
#include "sim/authority/authority_service.h"

#include <json/json.h>

#include "sim/authority/text_util.h"

namespace authority {
namespace {

// Records kept for the admin endpoint, in number and in bytes held; older
// ones are forgotten first, so a long run or large bodies cannot exhaust
// the simulator's memory.
constexpr size_t kMaxRecords = 2000;
constexpr size_t kMaxRecordBytes = size_t{256} << 20;

constexpr const char* kAdminPrefix = "/__admin/";
constexpr const char* kPagesPart = "/pages/";

// Counts the bytes held in the record's texts, which is the measure checked against
// kMaxRecordBytes; object overhead is not counted.
size_t BytesHeld(const RecordedRequest& r) {
  size_t n = r.request.raw.size() + r.request.body.size();
  for (const FormEntry& f : r.form) n += f.raw.size() + f.name.size() + f.value.size();
  return n;
}

HttpAnswer Plain(int status, const std::string& text) {
  HttpAnswer a;
  a.status = status;
  a.body = text;
  return a;
}

}  // namespace

// The Add*Calls functions fill calls_ in this order. Route walks calls_ in the same order and
// takes the first match.
AuthorityService::AuthorityService(const std::string& caFolder) : issuer_(caFolder) {
  AddCertCalls(calls_);
  AddIssueCalls(calls_);
  AddUnlockCalls(calls_);
  AddUpdateCalls(calls_);
}

void AuthorityService::SetApp(const std::string& appKey, const std::string& appSecret) {
  std::lock_guard<std::mutex> lock(mutex_);
  apps_[appKey] = appSecret;
}

void AuthorityService::SetVerify(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  verify_ = on;
}

void AuthorityService::SetPort(int port) {
  std::lock_guard<std::mutex> lock(worldMutex_);
  port_ = port;
}

// Apps and the verify flag are validated before the world is touched, and applied only after the
// world has accepted the scenario. A rejected scenario therefore leaves apps and verify unchanged.
// A successful load makes the service stateful.
bool AuthorityService::LoadScenario(const Json::Value& scenario, std::string& error) {
  std::vector<std::pair<std::string, std::string>> apps;
  if (scenario.isMember("apps")) {
    const Json::Value& list = scenario["apps"];
    // A non-list "apps" is walked as an empty list and then refused just below.
    for (const Json::Value& a : list.isArray() ? list : Json::Value(Json::arrayValue)) {
      if (!a.isObject() || !a["appKey"].isString() || !a["appSecret"].isString()) {
        error = "\"apps\" holds objects with the texts appKey and appSecret";
        return false;
      }
      apps.emplace_back(a["appKey"].asString(), a["appSecret"].asString());
    }
    if (!list.isArray()) {
      error = "\"apps\" must be a list";
      return false;
    }
  }
  if (scenario.isMember("verify") && !scenario["verify"].isBool()) {
    error = "\"verify\" must be true or false";
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(worldMutex_);
    if (!authority::LoadScenario(scenario, world_, error)) return false;
    stateful_ = true;
  }
  for (const auto& [key, secret] : apps) SetApp(key, secret);
  if (scenario.isMember("verify")) SetVerify(scenario["verify"].asBool());
  return true;
}

HttpAnswer AuthorityService::Handle(const HttpRequest& request) {
  // Only paths that start with the admin prefix are admin calls; a path that merely contains it
  // goes to the service.
  if (request.path.rfind(kAdminPrefix, 0) != 0) return HandleService(request);
  try {
    return HandleAdmin(request);
  } catch (const Json::Exception& e) {
    // A member of the wrong type ("status": "abc") is the caller's mistake.
    return Plain(400, std::string("bad admin request: ") + e.what());
  }
}

SignatureVerdict AuthorityService::Verify(const std::vector<FormEntry>& form) {
  const FormEntry* signature = FindField(form, "signature");
  if (!signature) return SignatureVerdict::Missing;
  const FormEntry* appKey = FindField(form, "appKey");
  std::string secret;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A form without appKey is looked up under the empty key. The secret is copied out so that the
    // signature is computed without holding mutex_.
    auto it = apps_.find(appKey ? appKey->value : std::string());
    if (it == apps_.end()) return SignatureVerdict::UnknownApp;
    secret = it->second;
  }
  std::string expected = ExpectedSignature(form, secret);
  // An empty expected signature means the form could not be turned into the signed text.
  if (expected.empty()) return SignatureVerdict::BadText;
  return expected == signature->value ? SignatureVerdict::Ok : SignatureVerdict::Mismatch;
}

// Reads port_ without locking; its callers hold worldMutex_, the lock SetPort takes.
std::string AuthorityService::BaseUrl(const std::string& prefix) const {
  return "http://127.0.0.1:" + std::to_string(port_) + prefix;
}

const CallEntry* AuthorityService::Route(const std::string& path, std::string& prefix,
                                         std::string& rest) const {
  // Prefix entries match anywhere in the path. For an entry "/x/" and the path "/a/x/b", prefix
  // becomes "/a" and rest becomes "b". All other entries must end the path, which leaves rest
  // empty.
  for (const CallEntry& e : calls_) {
    if (e.prefixMatch) {
      size_t at = path.find(e.path);
      if (at == std::string::npos) continue;
      prefix = path.substr(0, at);
      rest = path.substr(at + e.path.size());
      return &e;
    }
    if (path.size() >= e.path.size() &&
        path.compare(path.size() - e.path.size(), e.path.size(), e.path) == 0) {
      prefix = path.substr(0, path.size() - e.path.size());
      rest.clear();
      return &e;
    }
  }
  return nullptr;
}

HttpAnswer AuthorityService::HandleService(const HttpRequest& request) {
  RecordedRequest record;
  record.request = request;
  record.form = ParseForm(request.body);
  // verify_ is read once under the lock, so the check and the recorded verdict agree even if
  // SetVerify runs meanwhile.
  bool verify;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    verify = verify_;
  }
  if (verify) {
    record.verdict = Verify(record.form);
    record.checked = true;
  }
  bool signatureOk = !verify || record.verdict == SignatureVerdict::Ok;
  // The verdict and form are copied here because the record is moved into records_ below.
  SignatureVerdict verdict = record.verdict;
  std::vector<FormEntry> form = record.form;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Indices continue from the newest kept record, so they keep rising while old records are
    // dropped; after a reset they start again at 0.
    record.index = records_.empty() ? 0 : records_.back().index + 1;
    recordBytes_ += BytesHeld(record);
    records_.push_back(std::move(record));
    size_t drop = 0;
    // Drops records from the oldest end while either limit is exceeded, but always keeps the
    // newest one, even if it alone exceeds the byte limit. For example, with 2001 records under
    // the byte limit, exactly one is dropped.
    while (records_.size() - drop > 1 &&
           (records_.size() - drop > kMaxRecords || recordBytes_ > kMaxRecordBytes))
      recordBytes_ -= BytesHeld(records_[drop++]);
    records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  HttpAnswer answer = Answer(request, form, signatureOk, verdict);
  // A fault armed for this path changes the answer after it is made, whichever branch of Answer
  // produced it.
  if (auto fault = faults_.Next(request.path)) ApplyFault(*fault, answer);
  return answer;
}

HttpAnswer AuthorityService::Answer(const HttpRequest& request, const std::vector<FormEntry>& form,
                                    bool signatureOk, SignatureVerdict verdict) {
  // A scripted answer takes precedence over every signature rule; Next is also told whether the
  // signature passed.
  if (auto scripted = scripts_.Next(request.path, signatureOk)) return scripted->answer;

  size_t pages = request.path.find(kPagesPart);
  if (pages != std::string::npos) {
    std::lock_guard<std::mutex> lock(worldMutex_);
    return HandlePage(request, request.path.substr(pages + std::string(kPagesPart).size()));
  }
  std::string prefix, rest;
  const CallEntry* call = Route(request.path, prefix, rest);
  bool stateful;
  {
    std::lock_guard<std::mutex> lock(worldMutex_);
    stateful = stateful_;
  }
  // Only calls marked unsigned_ skip the signature, and only once a scenario has made the service
  // stateful.
  bool needsSignature = !(stateful && call && call->unsigned_);
  if (needsSignature && !signatureOk) {
    static const std::map<SignatureVerdict, std::string> kWhy = {
        {SignatureVerdict::Missing, "缺少签名"},
        {SignatureVerdict::UnknownApp, "应用标识无效"},
        {SignatureVerdict::Mismatch, "签名验证失败"},
        {SignatureVerdict::BadText, "请求编码错误"},
    };
    // The refusal uses the shared code with a message chosen by the verdict; at throws for any
    // verdict missing from the map.
    return FamilyAnswer(request.path, kSignatureRefusedCode, kWhy.at(verdict));
  }
  // Without a scenario, every non-page request that passes the signature gets a generic success.
  if (!stateful) return FamilyAnswer(request.path, "200", "成功");
  if (!call) {
    HttpAnswer a = FamilyAnswer(request.path, "404", "没有此接口");
    a.status = 404;
    return a;
  }
  // Signed calls refuse any field that failed to decode; unsigned calls get the fields as they
  // arrived.
  if (!call->unsigned_)
    for (const FormEntry& e : form)
      if (!e.decoded)
        return FamilyAnswer(request.path, codes::kBadField, "请求编码错误：不是GBK文本");
  std::lock_guard<std::mutex> lock(worldMutex_);
  Call c{request, form, call->path, rest, BaseUrl(prefix)};
  Services services{world_, issuer_};
  return call->handler(c, services);
}

std::string AuthorityService::RequestsJson() {
  Json::Value list(Json::arrayValue);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const RecordedRequest& r : records_) {
    Json::Value v(Json::objectValue);
    v["index"] = r.index;
    v["method"] = r.request.method;
    v["target"] = r.request.target;
    v["path"] = r.request.path;
    v["version"] = r.request.version;
    v["complete"] = r.request.complete;
    v["rawBase64"] = Base64(r.request.raw);
    v["bodyBase64"] = Base64(r.request.body);
    Json::Value headers(Json::arrayValue);
    for (const auto& [k, val] : r.request.headers) {
      Json::Value pair(Json::arrayValue);
      pair.append(k);
      pair.append(val);
      headers.append(pair);
    }
    v["headers"] = headers;
    Json::Value fields(Json::arrayValue);
    for (const FormEntry& e : r.form) {
      Json::Value pair(Json::arrayValue);
      // Names and values that did not decode are given in Base64, so the JSON holds only valid
      // text.
      pair.append(e.decoded ? e.name : Base64(e.name));
      pair.append(e.decoded ? e.value : Base64(e.value));
      fields.append(pair);
    }
    v["fields"] = fields;
    // not_checked marks requests that arrived while signature checking was off.
    v["signature"] = r.checked ? VerdictName(r.verdict) : "not_checked";
    list.append(v);
  }
  return ToJson(list);
}

}  // namespace authority
