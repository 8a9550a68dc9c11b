// Whole-file operations the suite needs beyond streams.
#pragma once

#include <string>
#include <string_view>

namespace platform::files {

// Opens `path` for appending (creating it), writes `data` with one call and
// closes it again, so the bytes are in the file when this returns. False when
// the file cannot be opened (a link at `path` is never followed; a new file
// is readable by its owner only) or not all bytes were written.
bool AppendToFile(const std::string& path, std::string_view data);

// Replaces `path` with `data` atomically: a temporary file beside it is
// written, flushed to disk and renamed over it, so a crash leaves the old or
// the new content, never half of it. A file that exists read-only (no write
// permission for anyone, or none for this user) is not replaced, not even by
// root. Keeps the permissions of the file it replaces.
bool ReplaceFile(const std::string& path, std::string_view data);

// Reads a whole file; false when it cannot be read.
bool ReadFile(const std::string& path, std::string& out);

// Whether `path` exists and this process may open it for reading. Cheaper
// than opening it: nothing is allocated and nothing is left to close.
bool CanOpenForReading(const std::string& path);

}  // namespace platform::files
