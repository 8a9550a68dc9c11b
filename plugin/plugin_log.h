// The plug-in service's debug log. It is written only while a file named
// "_Debug_" exists in the current directory, so that a support technician can
// switch it on and off on a running service without a restart.
#pragma once

#include <string>

#include "platform/clock.h"

enum PluginLogLevel {
  kPluginLogError = 0,
  kPluginLogWarning = 1,
  kPluginLogInfo = 2,
  kPluginLogDebug = 3,
};

// Writes one line: "[yyyy-mm-dd hh:mm:ss.mmm]" in China Standard Time, the
// level tag padded to nine characters, the printf-formatted message and a
// line feed. A level outside 0..3 writes the message without the prefix.
void CPluginLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Held by the handler for the length of one request: the marker is tested
// at the request's first line and that answer holds for the rest of it, so a
// request is logged whole or not at all, and a busy service does not look
// for the marker several times per request. Outside a scope every call
// tests it. Scopes belong to the thread that makes them and may nest.
class CPluginLogRequestScope {
 public:
  CPluginLogRequestScope();
  ~CPluginLogRequestScope();
  CPluginLogRequestScope(const CPluginLogRequestScope&) = delete;
  CPluginLogRequestScope& operator=(const CPluginLogRequestScope&) = delete;
};

// The line CPluginLog would write at `now` (without the trailing line feed),
// and the host path of the file it would append to.
std::string PluginLogLine(int level, const std::string& message, platform::clock::TimePoint now);
std::string PluginLogFile(platform::clock::TimePoint now);
