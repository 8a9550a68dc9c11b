// The platform version: one process-wide number (6.1 for "6.1") that the
// key layer's CSP and enrollment steps choose their way by. The environment
// check stores the version it reads; until it has, the first caller reads
// the registry's CurrentVersion (platform/registry/system_version.h) and
// keeps it.
#pragma once

#include <string>

double PlatformVersion();
void SetPlatformVersion(double version);

// A version text read as a decimal number ("6.1" -> 6.1); 0 for none.
double ParsePlatformVersion(const std::string& text);
