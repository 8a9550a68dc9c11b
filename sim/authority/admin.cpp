// The admin endpoint under /__admin/ (README.md lists its calls): scripts,
// keys, faults and the world's state in; recorded requests and what the
// client did out.
#include <sstream>

#include "sim/authority/authority_service.h"
#include "sim/authority/text_util.h"

namespace authority {
namespace {

// Sets only the status and the body; every other field keeps the value HttpAnswer starts with.
HttpAnswer Plain(int status, const std::string& text) {
  HttpAnswer a;
  a.status = status;
  a.body = text;
  return a;
}

// Does not set the status, so it keeps HttpAnswer's starting value.
HttpAnswer JsonOut(const Json::Value& value) {
  HttpAnswer a;
  a.contentType = "application/json;charset=UTF-8";
  a.body = ToJson(value);
  return a;
}

// The length check keeps compare from being given a position past the end. For "a.xml" the
// comparison starts at position 1; "xml" is simply false.
bool IsXmlPath(const std::string& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".xml") == 0;
}

// Any JSON value (the collections take a list as well as one object).
bool ParseAnyJson(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
}

// An admin call named after one of these takes one object or a list, and loads it as a scenario
// that holds only that member.
const char* const kCollections[] = {"holders", "orders",       "licenses", "unlocks",
                                    "issues",  "applications", "updates",  "drivers"};

}  // namespace

// Dispatches on the method and on the path after /__admin/. Health and the GET calls are handled
// first, and any other non-POST gets 404. Every POST body must parse as JSON before a call is
// picked. Handle turns JSON type errors thrown in here into 400.
HttpAnswer AuthorityService::HandleAdmin(const HttpRequest& request) {
  std::string what = request.path.substr(std::string("/__admin/").size());
  const bool post = request.method == "POST";
  const bool get = request.method == "GET";
  if (what == "health") return Plain(200, "ok");
  // Clears scripts and faults, then takes mutex_ and worldMutex_ one after the other, never both
  // at once. Signature checking is switched back on, and the world is left without a scenario.
  if (what == "reset" && post) {
    scripts_.Clear();
    faults_.Clear();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      records_.clear();
      recordBytes_ = 0;
      verify_ = true;
    }
    std::lock_guard<std::mutex> lock(worldMutex_);
    world_ = World();
    stateful_ = false;
    return Plain(200, "reset");
  }
  if (what == "requests" && get) {
    HttpAnswer a;
    a.contentType = "application/json;charset=UTF-8";
    a.body = RequestsJson();
    return a;
  }
  // For "requests/3/raw", substr(9) leaves "3/raw", which is read as index 3, the slash and the
  // word raw. Records are matched by their own index, which stays the same when older records are
  // trimmed.
  if (what.rfind("requests/", 0) == 0 && get) {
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
  // All four views come from one DumpWorld. install-results is the only one whose member name
  // differs from its path.
  if (get &&
      (what == "state" || what == "payments" || what == "install-results" || what == "sms")) {
    std::lock_guard<std::mutex> lock(worldMutex_);
    Json::Value state = DumpWorld(world_);
    if (what == "state") return JsonOut(state);
    return JsonOut(state[what == "install-results" ? "installResults" : what]);
  }
  if (what == "ca" && get) {
    std::string why, pem = issuer_.ChainPem(why);
    // An empty PEM means the issuer could not produce its chain, and `why` gives the reason.
    if (pem.empty()) return Plain(500, why);
    HttpAnswer a;
    a.contentType = "application/x-pem-file";
    a.body = pem;
    return a;
  }
  if (what == "catalogues/driver.xml" && get) {
    std::lock_guard<std::mutex> lock(worldMutex_);
    HttpAnswer a;
    a.contentType = "text/xml;charset=UTF-8";
    // The optional query value prefix is appended to the simulator's own address in the
    // catalogue's links.
    a.body = DriverCatalogue(world_, BaseUrl(QueryValue(request.target, "prefix")));
    return a;
  }
  if (!post) return Plain(404, "unknown admin call");

  Json::Value in;
  if (!ParseAnyJson(request.body, in)) return Plain(400, "body must be JSON");
  // This runs before the object-only check below, so these are the only POST calls that accept a
  // list.
  for (const char* collection : kCollections) {
    if (what != collection) continue;
    if (!in.isObject() && !in.isArray()) return Plain(400, "an object or a list of objects");
    Json::Value scenario(Json::objectValue);
    scenario[collection] = in;
    std::string error;
    if (!LoadScenario(scenario, error)) return Plain(400, error);
    return Plain(200, std::string(collection) + " set");
  }
  if (!in.isObject()) return Plain(400, "body must be a JSON object");
  if (what == "scenario") {
    std::string error;
    if (!LoadScenario(in, error)) return Plain(400, error);
    return Plain(200, "scenario loaded");
  }
  if (what == "pay" || what == "activate") {
    if (!in["onlyNum"].isString()) return Plain(400, "onlyNum is needed");
    std::string onlyNum = in["onlyNum"].asString();
    std::lock_guard<std::mutex> lock(worldMutex_);
    if (what == "pay") {
      Order* o = world_.FindOrder(onlyNum);
      if (!o) return Plain(404, "no such order");
      // The payment is recorded only on the first pay. Paying twice keeps a single entry, and the
      // order stays paid.
      if (!o->paid) world_.payments.push_back({onlyNum, o->amount, "admin", NowSeconds()});
      o->paid = true;
      return Plain(200, "paid");
    }
    auto it = world_.unlocks.find(onlyNum);
    if (it == world_.unlocks.end()) return Plain(404, "no such unlock request");
    it->second.activated = true;
    return Plain(200, "activated");
  }
  if (what == "faults") {
    std::string path, error;
    Fault fault;
    // FaultFromJson fills in both the target path and the fault; nothing is added when it fails.
    if (!FaultFromJson(in, path, fault, error)) return Plain(400, error);
    faults_.Add(path, fault);
    return Plain(200, "fault set");
  }
  if (what == "apps") {
    if (!in["appKey"].isString() || !in["appSecret"].isString())
      return Plain(400, "appKey and appSecret are needed");
    SetApp(in["appKey"].asString(), in["appSecret"].asString());
    return Plain(200, "app set");
  }
  if (what == "verify") {
    if (!in["enabled"].isBool()) return Plain(400, "enabled must be true or false");
    SetVerify(in["enabled"].asBool());
    return Plain(200, "verify set");
  }
  if (what == "answers") {
    if (!in["path"].isString() || in["path"].asString().empty())
      return Plain(400, "path is needed");
    ScriptedAnswer entry;
    HttpAnswer& a = entry.answer;
    // status defaults to 200 and must lie between 100 and 599.
    a.status = in.get("status", 200).asInt();
    if (a.status < 100 || a.status > 599) return Plain(400, "status out of range");
    // bodyBase64 takes precedence over body when both are given, so a binary body can be set.
    if (in.isMember("bodyBase64")) {
      if (!FromBase64(in["bodyBase64"].asString(), a.body))
        return Plain(400, "bodyBase64 is not Base64");
    } else {
      a.body = in.get("body", "").asString();
    }
    std::string path = in["path"].asString();
    // Without contentType, a path ending in .xml gets XML and any other path gets JSON.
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
        // A colon in a name, or a line break anywhere, would let a header escape its own line in
        // the answer head.
        if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
          return Plain(400, "header names and values are single-line texts");
        a.headers.emplace_back(name, value);
      }
    }
    if (!DropFromName(in.get("drop", "").asString(), a.drop))
      return Plain(400, "drop is one of none, before_answer, mid_head, mid_body");
    entry.times = in.get("times", 0).asInt();
    entry.skipSignatureCheck = in.get("skipSignatureCheck", false).asBool();
    scripts_.Add(path, entry);
    return Plain(200, "answer set");
  }
  return Plain(404, "unknown admin call");
}

}  // namespace authority
