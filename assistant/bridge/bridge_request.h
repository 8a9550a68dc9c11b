// BridgeRequest: the main window's record of the last job a web page handed
// over through the local web bridge.
#pragma once

#include <string>

struct BridgeRequest {
  std::string text;      // the request body as handed over
  std::string function;  // emptied once the job has been started
  std::string applyid;
  std::string certid;
  std::string adminid;
  std::string uniqueId;
  std::string issueType;  // kept for "SOF_IssueCertNew" only
};
