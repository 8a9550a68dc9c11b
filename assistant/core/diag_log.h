// The assistant's daily diagnostic log in the temporary folder.
#pragma once

#include <string>
#include <string_view>

// Appends one line to the log. Never fails towards the caller: a line that
// cannot be written is lost.
void WriteLog(std::string_view message);

// The message forms the callers use; `what` is a call name, a step or a value.
void LogCall(std::string_view what);       // "[Info]: %s , 接口调用"
void LogValue(std::string_view what);      // "[Info]: %s , 记录值"
void LogReturned(std::string_view what);   // "[Info]: %s , 接口返回值"
void LogSealStep(std::string_view what);   // "[Info]: %s , CSealDelayHelper"
void LogSuccess(std::string_view what, int code);  // "[Success]:%s , 返回值: %d..."
void LogError(std::string_view what, int code);    // "[Error]: %s , 错误返回值: %d..."

// The log file of this process (fixed at its first line), as a host path.
std::string DiagLogPath();

// Tests only: forget the file name so that the next line picks it afresh,
// as the first line of a new process would.
void ForgetDiagLogPathForTest();

// Largest message, in GBK bytes, that one line carries.
inline constexpr size_t kMaxLogMessageBytes = 59999;
