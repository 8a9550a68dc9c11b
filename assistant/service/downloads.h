// Plain GET downloads into a file: one for update files (the status is not
// looked at), one for repair files (with a status check and result codes).
#pragma once

#include <string>

// GET `url` into `path`: 0 when the whole answer was written, whatever its
// status; -1 when the URL, the connection or the file fails.
int DownloadUrlToFile(const std::string& url, const std::string& path);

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
// download leaves it empty.
int HttpGetToFile(const std::string& url, const std::string& path);

// Times a request is sent again after a 401 or 407 answer.
inline constexpr int kMaxAuthResends = 3;
