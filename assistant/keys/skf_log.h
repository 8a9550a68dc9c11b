// How the SKF layer logs the result of each vendor call.
#pragma once

#include <string_view>

// 0: success line; 1 to 4: the four "[Info]" forms (call, returned, value,
// seal step) in that order; anything else: error line with the code.
void LogSkfResult(std::string_view function, unsigned long code);

// The text a ULONG result code is written as ("%d" of the 32-bit value).
int SkfCodeAsInt(unsigned long code);
