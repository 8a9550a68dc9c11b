// Answers scripted per path through the admin endpoint: each path holds a
// queue; an entry serves `times` requests (0: every request from then on).
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "sim/authority/http_server.h"

namespace authority {

struct ScriptedAnswer {
  HttpAnswer answer;
  int times = 0;
  bool skipSignatureCheck = false;  // answer even an unsigned request
};

class ScriptBook {
 public:
  // "*" stands for every path without a script of its own.
  void Add(const std::string& path, const ScriptedAnswer& entry);
  // The answer for `path`, used up by one; nothing when none is scripted. A
  // request whose signature failed only gets (and uses up) an entry that
  // does not ask for the check.
  std::optional<ScriptedAnswer> Next(const std::string& path, bool signatureOk);
  void Clear();

 private:
  const std::deque<ScriptedAnswer>* QueueFor(const std::string& path, std::string& key) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::deque<ScriptedAnswer>> queues_;
};

}  // namespace authority
