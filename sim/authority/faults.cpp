/*
 * Turns JSON fault descriptions into Fault values, keeps them in per-path queues and rewrites an
 * outgoing answer by one of them. FaultFromJson validates and fills a Fault, and FaultBook::Add
 * queues it under a path or "*". FaultBook::Next chooses the fault for a request and counts down
 * its uses, and ApplyFault alters the HttpAnswer before it is written. One mutex guards the
 * queues, so callers on different threads may add, take and clear.
 */
#include "sim/authority/faults.h"

#include <regex>

#include "sim/authority/calls.h"

namespace authority {

// An empty name counts as "none". On false, out is left unchanged.
bool DropFromName(const std::string& name, DropMode& out) {
  if (name.empty() || name == "none")
    out = DropMode::None;
  else if (name == "before_answer")
    out = DropMode::BeforeAnswer;
  else if (name == "mid_head")
    out = DropMode::MidHead;
  else if (name == "mid_body")
    out = DropMode::MidBody;
  else
    return false;
  return true;
}

bool FaultFromJson(const Json::Value& in, std::string& path, Fault& out, std::string& error) {
  static const char* kKnown[] = {"path",     "times",  "delayMs", "status",     "drop",
                                 "truncate", "garble", "bom",     "wrongFamily"};
  // Unknown member names are rejected before any value is read, so a misspelt key such as "delay"
  // fails instead of being ignored.
  for (const std::string& name : in.getMemberNames())
    if (std::find(std::begin(kKnown), std::end(kKnown), name) == std::end(kKnown)) {
      error = "unknown fault member " + name;
      return false;
    }
  // A missing member takes the fallback; a present one must be an integer within [low, high], both
  // inclusive.
  auto integer = [&](const char* name, long low, long high, long fallback, long& value) {
    if (!in.isMember(name)) {
      value = fallback;
      return true;
    }
    if (!in[name].isIntegral() || in[name].asLargestInt() < low || in[name].asLargestInt() > high) {
      error = std::string(name) + " must be a number from " + std::to_string(low) + " to " +
              std::to_string(high);
      return false;
    }
    value = static_cast<long>(in[name].asLargestInt());
    return true;
  };
  // A missing flag leaves the value as it was, so out keeps its existing setting.
  auto flag = [&](const char* name, bool& value) {
    if (!in.isMember(name)) return true;
    if (!in[name].isBool()) {
      error = std::string(name) + " must be true or false";
      return false;
    }
    value = in[name].asBool();
    return true;
  };
  if (!in["path"].isString() || in["path"].asString().empty()) {
    error = "path is needed";
    return false;
  }
  path = in["path"].asString();
  // Defaults: times 0 (every request), delayMs 0, status 0 (the answer's own) and truncate -1 (no
  // cut).
  long times, delay, status, truncate;
  if (!integer("times", 0, 1000000, 0, times) || !integer("delayMs", 0, 600000, 0, delay) ||
      !integer("status", 0, 599, 0, status) || !integer("truncate", -1, 1L << 30, -1, truncate) ||
      !flag("garble", out.garble) || !flag("bom", out.bom) || !flag("wrongFamily", out.wrongFamily))
    return false;
  // The range check admits 0 to 599, so 1 to 99 are turned away here.
  if (status != 0 && status < 100) {
    error = "status must be 0 or from 100 to 599";
    return false;
  }
  // drop is optional and out.drop keeps its value when drop is absent. Flags and drop are written
  // into out while they are read, so a false return may leave out partly changed.
  if (in.isMember("drop") &&
      (!in["drop"].isString() || !DropFromName(in["drop"].asString(), out.drop))) {
    error = "drop is one of none, before_answer, mid_head, mid_body";
    return false;
  }
  // The numeric fields are written only once every check has passed; the ranges above keep each
  // value within int.
  out.times = static_cast<int>(times);
  out.delayMs = static_cast<int>(delay);
  out.status = static_cast<int>(status);
  out.truncate = truncate;
  return true;
}

void FaultBook::Add(const std::string& path, const Fault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  queues_[path].push_back(fault);
}

// The path's own queue is tried before "*", so a request gets at most one fault. A times-0 fault
// at the front of a queue serves every request and keeps later faults in that queue waiting.
std::optional<Fault> FaultBook::Next(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& key : {path, std::string("*")}) {
    auto it = queues_.find(key);
    if (it == queues_.end() || it->second.empty()) continue;
    Fault f = it->second.front();
    // The caller gets a copy taken before the count-down. With times 2, two requests are served
    // and the fault is then removed; times 0 is never decremented or removed.
    if (it->second.front().times > 0 && --it->second.front().times == 0) it->second.pop_front();
    return f;
  }
  return std::nullopt;
}

void FaultBook::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  queues_.clear();
}

void ApplyFault(const Fault& fault, HttpAnswer& answer) {
  if (fault.wrongFamily) {
    // Code and message as they were, in the family the path does not use.
    std::smatch m;
    std::string code = "200", msg = "成功";
    // The code comes from an XML code element or a JSON "code"/"rtnCode" member (either case of
    // c), and the message likewise. "200" and the success message are kept when nothing matches.
    if (std::regex_search(answer.body, m, std::regex("<code>([^<]*)</code>")) ||
        std::regex_search(answer.body, m, std::regex("\"(?:rtn)?[cC]ode\"\\s*:\\s*\"([^\"]*)\"")))
      code = m[1];
    if (std::regex_search(answer.body, m, std::regex("<msg>([^<]*)</msg>")) ||
        std::regex_search(answer.body, m, std::regex("\"(?:rtn)?[mM]sg\"\\s*:\\s*\"([^\"]*)\"")))
      msg = m[1];
    // A body starting with "<?xml" is rebuilt as JSON, and any other body as XML. The rebuilt
    // reply replaces the whole original answer before the other faults apply.
    bool xml = answer.body.rfind("<?xml", 0) == 0;
    answer = xml ? JsonReply(code, msg) : XmlReply(code, msg);
  }
  if (fault.status) answer.status = fault.status;
  // Keeps the first truncate bytes. Answer later sends Content-Length for the shortened body; a
  // value at or above the size changes nothing.
  if (fault.truncate >= 0 && static_cast<size_t>(fault.truncate) < answer.body.size())
    answer.body.resize(static_cast<size_t>(fault.truncate));
  // Bytes 0, 3, 6 and so on are XORed with a fixed mask; this runs after truncation, so only kept
  // bytes change.
  if (fault.garble)
    for (size_t i = 0; i < answer.body.size(); i += 3)
      answer.body[i] = static_cast<char>(answer.body[i] ^ 0x5A);
  // The mark is added last among body changes, so it is neither cut nor garbled.
  if (fault.bom) answer.body = "\xEF\xBB\xBF" + answer.body;
  // The delay is added to any delay already on the answer.
  if (fault.delayMs) answer.delayMs += fault.delayMs;
  if (fault.drop != DropMode::None) answer.drop = fault.drop;
}

}  // namespace authority
