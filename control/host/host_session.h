// The controls of the pages one browser shows, kept in one process so that
// what controls of one process share (the interface name, the PIN, the
// confirmed list, the device lists) is shared as it would be among the
// controls of one browser process.
//
// Requests (one JSON object each):
//   {"id": N, "page": "<key>", "origin": "<scheme://host[:port]>",
//    "op": "open" | "close" | "invoke" | "get" | "put",
//    "name": "<member>", "args": [...], "value": ...}
// Answers: {"id": N, "result": value} or {"id": N, "error": "<text>",
// "code": <status>}. A page opens its control first; only trusted origins
// get one.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "control/qelmor_ctrl.h"

namespace qelmorhost {

inline constexpr size_t kMaxPages = 256;

class HostSession {
 public:
  // One answer for one request's text.
  std::string Handle(const std::string& request);
  // The answer to a request that could not be read at all.
  static std::string ErrorAnswer(const std::string& text);
  size_t PageCount() const { return pages_.size(); }

 private:
  std::map<std::string, std::unique_ptr<qelmor::CQelmorCtrl>> pages_;
};

}  // namespace qelmorhost
