// What a listener's set-up tells whoever started the service by hand. The
// debug log only speaks while its marker file exists and set-up is retried
// every few milliseconds, so without this a missing TLS file or an unusable
// port would leave a listener down without a word.
#pragma once

#include <string>

class CSetupNotice {
 public:
  // `listener` names it in the notices: "HTTP" or "HTTPS".
  explicit CSetupNotice(const char* listener) : listener_(listener) {}

  // A set-up attempt failed because of `reason`. Written to the standard
  // error stream when it differs from the previous attempt's reason, so a
  // listener retrying for the same cause says it once.
  void Failed(const std::string& reason);

  // The listener serves on 127.0.0.1:`port`; written to the standard output.
  void Started(int port);

 private:
  std::string listener_;
  std::string lastReason_;
};
