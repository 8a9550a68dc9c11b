// Whole-file operations the suite needs beyond streams.
#pragma once

#include <cstddef>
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

// ReplaceFile for content that arrives in pieces (a download): the pieces go
// into a file beside `path`, which takes its place only on Commit. A
// replacement dropped without Commit, or whose Commit fails, removes its
// file and leaves `path` as it was. `mode` is the new file's permissions
// (an existing file's are kept).
class FileReplacement {
 public:
  // `toDisk`: Commit waits until the bytes are on the disk. A caller that
  // replaces many files passes false and calls SyncFileSystem once after
  // the last one.
  explicit FileReplacement(std::string path, unsigned mode = 0644, bool toDisk = true);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False when the file beside `path` could not be made (or `path` exists
  // and may not be written).
  bool IsOpen() const { return fd_ >= 0; }
  // Drops what was written so far and starts again from empty.
  bool Restart();
  bool Write(std::string_view data);
  // Appends the whole content of the file at `sourcePath` (copied inside
  // the kernel where it can be); false when it cannot be read or written.
  bool WriteFileContents(const std::string& sourcePath);
  // Flushes to disk and renames over `path`; false (nothing replaced) when
  // any write failed.
  bool Commit();

 private:
  void Discard();

  std::string path_;
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
  unsigned mode_ = 0644;
  bool toDisk_ = true;
};

// Waits until everything written to the file system holding `path` is on
// the disk; false when it could not be asked.
bool SyncFileSystem(const std::string& path);

// What MoveFileOver did.
enum class MoveResult {
  Moved,           // `to` is now the file that was at `from`
  Refused,         // nothing changed: `from` unreadable, `to` may not be written
  OtherFileSystem  // nothing changed: the two are not on one file system
};

// Puts the file at `from` in the place of `to` with one rename, so `to` is
// the old or the new file at every moment, never a part of one. The same
// rules as a replacement: a `to` that exists read-only is not replaced, an
// existing `to` keeps its permissions. Nothing is flushed: a caller moving
// many files calls SyncFileSystem after the last one.
MoveResult MoveFileOver(const std::string& from, const std::string& to);

// Reads a whole file; false when it cannot be read.
bool ReadFile(const std::string& path, std::string& out);

// Reads a whole regular file of at most `limit` bytes; false when it cannot
// be read, is no regular file (a device, a pipe: nothing is waited for) or
// is larger. For paths that come from outside the suite.
bool ReadRegularFile(const std::string& path, std::string& out, size_t limit);

// Whether `path` exists and this process may open it for reading. Cheaper
// than opening it: nothing is allocated and nothing is left to close.
bool CanOpenForReading(const std::string& path);

}  // namespace platform::files
