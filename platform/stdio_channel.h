// A program whose standard output carries a binary protocol (a browser's
// native-messaging host) keeps that stream for itself: whatever else in the
// process prints to standard output (a vendor library's stray message) goes
// to standard error instead of into the protocol's bytes.
#pragma once

#include <cstdio>

namespace platform::stdio_channel {

// A stream on the original standard output, for the caller alone; standard
// output itself then points at standard error. Null when that cannot be
// arranged (the caller may fall back to stdout).
std::FILE* TakeStandardOutput();

}  // namespace platform::stdio_channel
