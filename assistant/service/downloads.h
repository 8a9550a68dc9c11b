// Plain GET downloads into a file: one for update files (the status is not
// looked at), one for repair files (with a status check and result codes).
#pragma once

#include <cstddef>
#include <string>

// Largest file either download takes. A server that sends more (a broken or
// hostile one) must not fill the disk: the download fails, nothing is kept.
inline constexpr size_t kMaxDownloadBytes = size_t{512} << 20;

// GET `url` into `path`: 0 when the whole answer was written, whatever its
// status; -1 when the URL, the connection or the file fails, or the answer
// is longer than `limit`. The file at `path` is replaced only by a whole
// answer: after a failure it is as it was.
int DownloadUrlToFile(const std::string& url, const std::string& path,
                      size_t limit = kMaxDownloadBytes);

// Result codes of HttpGetToFile.
enum HttpGetResult {
  kHttpGetOk = 0,
  kHttpGetBadUrl = -100,
  kHttpGetFileCreate = -101,
  kHttpGetNoRoot = -102,
  kHttpGetNoConnection = -103,
  kHttpGetNoRequest = -104,
  kHttpGetSendFailed = -105,
  kHttpGetNoStatus = -106,
  kHttpGetBadStatus = -107,
  kHttpGetReadFailed = -108,
  kHttpGetWriteFailed = -109,
};

// GET `url` into `path` with a status check: 0, or one of the codes above.
// The target file is created before the request is made, so a failed
// download leaves it empty, never with part of an answer. An answer longer
// than `limit` is a read failure.
int HttpGetToFile(const std::string& url, const std::string& path,
                  size_t limit = kMaxDownloadBytes);

// Times a request is sent again after a 401 or 407 answer.
inline constexpr int kMaxAuthResends = 3;
