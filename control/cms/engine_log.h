// The CMS engine's debug log: entries appended to "D:\keyapi.log", only when
// that file already exists (a support engineer creates it to switch the log
// on). Each entry names the time, the source file, the function and the line.
#pragma once

#include <string>

namespace cms {

void EngineLog(const char* file, const char* function, int line, const std::string& message);

// The host path of the log file.
std::string EngineLogPath();

}  // namespace cms

#define CMS_ENGINE_LOG(message) ::cms::EngineLog(__FILE__, __func__, __LINE__, (message))
