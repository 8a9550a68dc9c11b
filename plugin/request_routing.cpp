/*
 * Runs one plug-in request under the process-wide lock. It parses the body into the shared
 * parameters, runs the operation named by the label, builds the answer text and then clears the
 * per-request fields.
 */
#include "plugin/request_routing.h"

#include <string_view>

#include "plugin/answer.h"
#include "plugin/plugin_operations.h"
#include "plugin/request_parser.h"

std::mutex& RequestLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

std::string RouteRequest(const char* body, size_t length) {
  std::lock_guard<std::mutex> guard(RequestLock());
  CRequestParser& parser = CRequestParser::Instance();
  parser.Parse(std::string_view(body ? body : "", body ? length : 0));
  RequestParams& params = parser.Params();

  AnswerMembers answer;
  if (!CPluginOperations::Instance().Run(params.label, params, answer))
    answer = {{"retCode", "-9999"}, {"retMsg", "没有此接口"}};
  std::string text = BuildAnswer(answer);
  // Cleared while the lock is still held, so the next request sees only the fields meant to
  // persist.
  params.ClearPerRequest();
  return text;
}
