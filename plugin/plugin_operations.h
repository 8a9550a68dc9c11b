// The operations a web page calls by the `label` of its request. One object
// exists for the process; its results stay between requests and are shared
// by both listeners, so it is only used under the request lock.
#pragma once

#include <string>
#include <string_view>

#include "plugin/answer.h"
#include "plugin/request_params.h"
#include "plugin/version.h"

class CPluginOperations {
 public:
  static CPluginOperations& Instance();

  // The service's own version; needs no key.
  AnswerMembers SOF_GetVersion(const RequestParams& params);

  // Runs the operation named `label` exactly (case-sensitive). False when no
  // operation has that name; `answer` is then untouched.
  bool Run(std::string_view label, const RequestParams& params, AnswerMembers& answer);
};
