// The browser control's own log: lines appended to the temporary folder's
// AssistLog<YYYYMMDD>.log, each "[%Y-%m-%d %H:%M:%S] " and the message, in
// GBK. The file is created when missing.
#pragma once

#include <string>

namespace cms {

void ControlLog(const std::string& message);
// "%s success...\n" and "%s failed, error code 0x%x...\n" for a step.
void ControlLogSuccess(const std::string& step);
void ControlLogFailure(const std::string& step, unsigned long code);

// The file the lines of today go to.
std::string ControlLogPath();

}  // namespace cms
