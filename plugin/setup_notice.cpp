/*
 * Reports a listener's set-up on the console, printing each new failure reason once and each
 * start.
 */
#include "plugin/setup_notice.h"

#include <cstdio>

void CSetupNotice::Failed(const std::string& reason) {
  if (reason == lastReason_) return;
  lastReason_ = reason;
  std::fprintf(stderr, "Solvane: the %s listener cannot start: %s; retrying\n", listener_.c_str(),
               reason.c_str());
  std::fflush(stderr);
}

void CSetupNotice::Started(int port) {
  // Forgetting the reason lets the same failure be reported again after a start.
  lastReason_.clear();
  std::printf("Solvane: %s listener on 127.0.0.1:%d\n", listener_.c_str(), port);
  std::fflush(stdout);
}
