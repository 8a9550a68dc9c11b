// The updater's daily log, "C:\ORVA\Update<yyyymmdd>.log": one GBK line per
// step, "[yyyy-mm-dd hh:mm:ss.mmmmmm] <message> success...". The folder is
// not created: without it the line is dropped.
#pragma once

#include <string>

std::string UpdateLogPath();
void WriteUpdateLog(const std::string& message);
