/*
 * Keeps a private copy of standard output, then points descriptor 1 at standard error.
 */
#include "platform/stdio_channel.h"

#include <unistd.h>

namespace platform::stdio_channel {

std::FILE* TakeStandardOutput() {
  // Flushes first so that text still pending for stdout lands in the original target.
  std::fflush(stdout);
  int kept = ::dup(STDOUT_FILENO);
  if (kept < 0) return nullptr;
  std::FILE* stream = ::fdopen(kept, "wb");
  if (!stream) {
    ::close(kept);
    return nullptr;
  }
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::fclose(stream);
    return nullptr;
  }
  return stream;
}

}  // namespace platform::stdio_channel
