// Faults laid over the answer of a path, whoever made it (a script or the
// state machine): delays, other status codes, dropped connections,
// truncated or garbled bodies, a leading byte-order mark, or an answer in
// the other family.
#pragma once

#include <json/json.h>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "sim/authority/http_server.h"

namespace authority {

struct Fault {
  int times = 0;  // requests it serves; 0: every request from then on
  int delayMs = 0;
  int status = 0;  // 0: the answer's own
  DropMode drop = DropMode::None;
  long truncate = -1;        // keep this many bytes of the body (announced as sent)
  bool garble = false;       // bytes of the body flipped
  bool bom = false;          // a UTF-8 byte-order mark before the body
  bool wrongFamily = false;  // the same code and message in the other family
};

// Reads {"path", "times", "delayMs", "status", "drop", "truncate", "garble",
// "bom", "wrongFamily"}; false with `error` for anything else.
bool FaultFromJson(const Json::Value& in, std::string& path, Fault& out, std::string& error);

// "none", "before_answer", "mid_head" or "mid_body"; false for other names.
bool DropFromName(const std::string& name, DropMode& out);

class FaultBook {
 public:
  void Add(const std::string& path, const Fault& fault);  // "*": every path
  std::optional<Fault> Next(const std::string& path);
  void Clear();

 private:
  std::mutex mutex_;
  std::map<std::string, std::deque<Fault>> queues_;
};

// Lays `fault` over an answer.
void ApplyFault(const Fault& fault, HttpAnswer& answer);

}  // namespace authority
