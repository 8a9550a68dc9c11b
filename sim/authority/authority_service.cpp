#include "sim/authority/authority_service.h"

#include <json/json.h>
#include <openssl/evp.h>

#include <memory>
#include <sstream>

namespace authority {
namespace {

// Records kept for the admin endpoint, in number and in bytes held; older
// ones are forgotten first, so a long run or large bodies cannot exhaust
// the simulator's memory.
constexpr size_t kMaxRecords = 2000;
constexpr size_t kMaxRecordBytes = size_t{256} << 20;

size_t BytesHeld(const RecordedRequest& r) {
  size_t n = r.request.raw.size() + r.request.body.size();
  for (const FormEntry& f : r.form) n += f.raw.size() + f.name.size() + f.value.size();
  return n;
}
constexpr const char* kAdminPrefix = "/__admin/";

std::string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool FromBase64(const std::string& text, std::string& out) {
  if (text.size() % 4) return false;
  out.assign(text.size() / 4 * 3 + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return false;
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return true;
}

bool ParseJson(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &out, &errors) && out.isObject();
}

std::string ToJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

HttpAnswer Plain(int status, const std::string& text) {
  HttpAnswer a;
  a.status = status;
  a.body = text;
  return a;
}

HttpAnswer JsonAnswer(const Json::Value& value) {
  HttpAnswer a;
  a.contentType = "application/json;charset=UTF-8";
  a.body = ToJson(value);
  return a;
}

bool IsXmlPath(const std::string& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".xml") == 0;
}

DropMode DropFrom(const std::string& name, bool& ok) {
  ok = true;
  if (name.empty() || name == "none") return DropMode::None;
  if (name == "before_answer") return DropMode::BeforeAnswer;
  if (name == "mid_head") return DropMode::MidHead;
  if (name == "mid_body") return DropMode::MidBody;
  ok = false;
  return DropMode::None;
}

}  // namespace

HttpAnswer FamilyAnswer(const std::string& path, const std::string& code, const std::string& msg) {
  HttpAnswer a;
  if (IsXmlPath(path)) {
    a.contentType = "text/xml;charset=UTF-8";
    a.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><head><code>" + code +
             "</code><msg>" + msg + "</msg></head><body></body></response>\n";
  } else {
    Json::Value v(Json::objectValue);
    v["code"] = code;
    v["msg"] = msg;
    a = JsonAnswer(v);
  }
  return a;
}

void AuthorityService::SetApp(const std::string& appKey, const std::string& appSecret) {
  std::lock_guard<std::mutex> lock(mutex_);
  apps_[appKey] = appSecret;
}

void AuthorityService::SetVerify(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  verify_ = on;
}

HttpAnswer AuthorityService::Handle(const HttpRequest& request) {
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
    auto it = apps_.find(appKey ? appKey->value : std::string());
    if (it == apps_.end()) return SignatureVerdict::UnknownApp;
    secret = it->second;
  }
  std::string expected = ExpectedSignature(form, secret);
  if (expected.empty()) return SignatureVerdict::BadText;
  return expected == signature->value ? SignatureVerdict::Ok : SignatureVerdict::Mismatch;
}

HttpAnswer AuthorityService::HandleService(const HttpRequest& request) {
  RecordedRequest record;
  record.request = request;
  record.form = ParseForm(request.body);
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
  SignatureVerdict verdict = record.verdict;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    record.index = records_.empty() ? 0 : records_.back().index + 1;
    recordBytes_ += BytesHeld(record);
    records_.push_back(std::move(record));
    size_t drop = 0;
    while (records_.size() - drop > 1 &&
           (records_.size() - drop > kMaxRecords || recordBytes_ > kMaxRecordBytes))
      recordBytes_ -= BytesHeld(records_[drop++]);
    records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(drop));
  }

  if (auto scripted = scripts_.Next(request.path, signatureOk)) return scripted->answer;
  if (!signatureOk) {
    static const std::map<SignatureVerdict, std::string> kWhy = {
        {SignatureVerdict::Missing, "缺少签名"},
        {SignatureVerdict::UnknownApp, "应用标识无效"},
        {SignatureVerdict::Mismatch, "签名验证失败"},
        {SignatureVerdict::BadText, "请求编码错误"},
    };
    return FamilyAnswer(request.path, kSignatureRefusedCode, kWhy.at(verdict));
  }
  return FamilyAnswer(request.path, "200", "成功");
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
      pair.append(e.decoded ? e.name : Base64(e.name));
      pair.append(e.decoded ? e.value : Base64(e.value));
      fields.append(pair);
    }
    v["fields"] = fields;
    v["signature"] = r.checked ? VerdictName(r.verdict) : "not_checked";
    list.append(v);
  }
  return ToJson(list);
}

HttpAnswer AuthorityService::HandleAdmin(const HttpRequest& request) {
  std::string what = request.path.substr(std::string(kAdminPrefix).size());
  const bool post = request.method == "POST";
  if (what == "health") return Plain(200, "ok");
  if (what == "reset" && post) {
    scripts_.Clear();
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
    recordBytes_ = 0;
    verify_ = true;
    return Plain(200, "reset");
  }
  if (what == "requests" && request.method == "GET") {
    HttpAnswer a;
    a.contentType = "application/json;charset=UTF-8";
    a.body = RequestsJson();
    return a;
  }
  if (what.rfind("requests/", 0) == 0 && request.method == "GET") {
    // requests/<index>/raw or requests/<index>/body: the bytes themselves.
    std::istringstream parts(what.substr(9));
    int index = -1;
    char slash = 0;
    std::string kind;
    parts >> index >> slash >> kind;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const RecordedRequest& r : records_) {
      if (r.index != index) continue;
      HttpAnswer a;
      a.contentType = "application/octet-stream";
      if (kind == "raw")
        a.body = r.request.raw;
      else if (kind == "body")
        a.body = r.request.body;
      else
        return Plain(404, "unknown part");
      return a;
    }
    return Plain(404, "no such request");
  }
  Json::Value in;
  if (post && !ParseJson(request.body, in)) return Plain(400, "body must be a JSON object");
  if (what == "apps" && post) {
    if (!in["appKey"].isString() || !in["appSecret"].isString())
      return Plain(400, "appKey and appSecret are needed");
    SetApp(in["appKey"].asString(), in["appSecret"].asString());
    return Plain(200, "app set");
  }
  if (what == "verify" && post) {
    if (!in["enabled"].isBool()) return Plain(400, "enabled must be true or false");
    SetVerify(in["enabled"].asBool());
    return Plain(200, "verify set");
  }
  if (what == "answers" && post) {
    if (!in["path"].isString() || in["path"].asString().empty())
      return Plain(400, "path is needed");
    ScriptedAnswer entry;
    HttpAnswer& a = entry.answer;
    a.status = in.get("status", 200).asInt();
    if (a.status < 100 || a.status > 599) return Plain(400, "status out of range");
    if (in.isMember("bodyBase64")) {
      if (!FromBase64(in["bodyBase64"].asString(), a.body))
        return Plain(400, "bodyBase64 is not Base64");
    } else {
      a.body = in.get("body", "").asString();
    }
    std::string path = in["path"].asString();
    a.contentType = in.get("contentType", IsXmlPath(path) ? "text/xml;charset=UTF-8"
                                                          : "application/json;charset=UTF-8")
                        .asString();
    a.delayMs = in.get("delayMs", 0).asInt();
    if (in.isMember("headers")) {
      const Json::Value& headers = in["headers"];
      if (!headers.isObject()) return Plain(400, "headers must be an object of texts");
      for (const std::string& name : headers.getMemberNames()) {
        if (!headers[name].isString()) return Plain(400, "header values are texts");
        const std::string value = headers[name].asString();
        if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
          return Plain(400, "header names and values are single-line texts");
        a.headers.emplace_back(name, value);
      }
    }
    bool ok = true;
    a.drop = DropFrom(in.get("drop", "").asString(), ok);
    if (!ok) return Plain(400, "drop is one of none, before_answer, mid_head, mid_body");
    entry.times = in.get("times", 0).asInt();
    entry.skipSignatureCheck = in.get("skipSignatureCheck", false).asBool();
    scripts_.Add(path, entry);
    return Plain(200, "answer set");
  }
  return Plain(404, "unknown admin call");
}

}  // namespace authority
