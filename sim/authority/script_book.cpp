/*
 * Keeps a queue of scripted answers per path under one mutex. Next reads the path's own queue, or
 * the "*" queue when the path's queue is missing or empty, and counts its front entry down,
 * removing the entry when the count reaches zero.
 */
#include "sim/authority/script_book.h"

namespace authority {

void ScriptBook::Add(const std::string& path, const ScriptedAnswer& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  queues_[path].push_back(entry);
}

const std::deque<ScriptedAnswer>* ScriptBook::QueueFor(const std::string& path,
                                                       std::string& key) const {
  for (const std::string& k : {path, std::string("*")}) {
    auto it = queues_.find(k);
    if (it != queues_.end() && !it->second.empty()) {
      key = k;
      return &it->second;
    }
  }
  return nullptr;
}

std::optional<ScriptedAnswer> ScriptBook::Next(const std::string& path, bool signatureOk) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string key;
  if (!QueueFor(path, key)) return std::nullopt;
  auto& queue = queues_[key];
  ScriptedAnswer entry = queue.front();
  // A refused unsigned request leaves the entry in place. A times of zero or less never counts
  // down, so that entry answers forever.
  if (!signatureOk && !entry.skipSignatureCheck) return std::nullopt;
  if (queue.front().times > 0 && --queue.front().times == 0) queue.pop_front();
  return entry;
}

void ScriptBook::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  queues_.clear();
}

}  // namespace authority
