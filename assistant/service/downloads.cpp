#include "assistant/service/downloads.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include "assistant/core/diag_log.h"
#include "platform/http/http_client.h"
#include "platform/net/connected_state.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

using platform::http::Result;

constexpr const char* kAgent = "Brevik";
// Both downloads follow redirects as the platform's URL opener does (a file
// moved elsewhere on the server is still fetched, not its redirect page),
// up to this many.
constexpr int kMaxRedirects = 10;

std::string TickAgent() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
  return "Agent" + std::to_string(static_cast<long>(ms));
}

}  // namespace

int DownloadUrlToFile(const std::string& url, const std::string& path, size_t limit) {
  platform::net::ConnectedState state = platform::net::QueryConnectedState();
  (void)state;  // only the choice of access below would use it; direct access always opens here

  platform::http::Request request;
  request.url = url;
  request.userAgent = TickAgent();
  request.direct = true;
  request.noCache = true;
  request.maxRedirects = kMaxRedirects;
  request.AddHeader("Accept: */*", true);

  // The answer goes into a file beside the target and takes the target's
  // place only once it is whole: a failed download leaves no part of an
  // answer behind and never costs the file that was there.
  platform::files::FileReplacement file(platform::paths::HostPath(path));
  bool fileFailed = !file.IsOpen();
  bool tooLong = false;
  size_t written = 0;
  platform::http::Sink sink;
  sink.onStatus = [&](int) {
    // A redirect's page is dropped by the client; a new answer starts over.
    written = 0;
    if (!file.Restart()) fileFailed = true;
    return !fileFailed;
  };
  sink.onData = [&](const char* data, size_t size) {
    if (size > limit - written) {
      tooLong = true;
      return false;
    }
    written += size;
    if (!file.Write(std::string_view(data, size))) fileFailed = true;
    return !fileFailed;
  };
  int status = 0;
  Result result = platform::http::Perform(request, sink, status);
  if (tooLong) LogError("DownloadUrlToFile: the answer is longer than the largest file taken", -1);
  bool whole = result == Result::Ok && !fileFailed && !tooLong;
  if (!whole || !file.Commit()) return -1;
  LogSuccess("---------------->End", 0);
  return 0;
}

namespace {

// The request and the answer of HttpGetToFile, written into `file`.
int HttpGetInto(std::ofstream& file, const platform::http::Url& parts, size_t limit) {
  platform::http::Request request;
  request.url = parts.scheme + "://" + parts.host + ":" + std::to_string(parts.port) + parts.object;
  request.userAgent = kAgent;
  request.AddHeader("Accept: */*", true);
  request.noCache = true;
  request.maxRedirects = kMaxRedirects;
  if (!parts.user.empty()) {
    request.user = parts.user;
    request.password = parts.password;
  }

  for (int attempt = 0; attempt <= kMaxAuthResends; ++attempt) {
    bool writeFailed = false;
    bool tooLong = false;
    size_t written = 0;
    int answered = 0;
    platform::http::Sink sink;
    // 401 and 407 answers are read and dropped before the request goes again;
    // the bodies of other failures are not wanted.
    sink.onStatus = [&](int status) {
      answered = status;
      return status == 200 || status == 401 || status == 407;
    };
    sink.onData = [&](const char* data, size_t size) {
      if (answered != 200) return true;
      if (size > limit - written) {
        tooLong = true;
        return false;
      }
      written += size;
      file.write(data, static_cast<std::streamsize>(size));
      if (!file) writeFailed = true;
      return !writeFailed;
    };
    int status = 0;
    Result result = platform::http::Perform(request, sink, status);
    if (tooLong) {
      LogError("HttpGetToFile: the answer is longer than the largest file taken",
               kHttpGetReadFailed);
      return kHttpGetReadFailed;
    }
    if (status == 401 || status == 407) continue;
    if (status != 0 && status != 200) return kHttpGetBadStatus;
    switch (result) {
      case Result::Ok:
        file.close();
        return file ? kHttpGetOk : kHttpGetWriteFailed;
      case Result::BadUrl:
        return kHttpGetNoRequest;
      case Result::CannotStart:
        return kHttpGetNoRoot;
      case Result::ConnectFailed:
        return kHttpGetNoConnection;
      case Result::SendFailed:
        return kHttpGetSendFailed;
      case Result::NoStatus:
        return kHttpGetNoStatus;
      case Result::TimedOut:
        return status ? kHttpGetReadFailed : kHttpGetNoStatus;
      case Result::ReadFailed:
        return kHttpGetReadFailed;
      case Result::Aborted:
        return writeFailed ? kHttpGetWriteFailed : kHttpGetReadFailed;
    }
  }
  // Still refused after the re-sends: reported like any other refusing status.
  return kHttpGetBadStatus;
}

}  // namespace

int HttpGetToFile(const std::string& url, const std::string& path, size_t limit) {
  platform::http::Url parts;
  if (!platform::http::SplitUrl(url, parts) && !platform::http::SplitUrl("http://" + url, parts))
    return kHttpGetBadUrl;

  const std::string hostPath = platform::paths::HostPath(path);
  std::ofstream file(hostPath, std::ios::binary | std::ios::trunc);
  if (!file.is_open()) return kHttpGetFileCreate;
  int rc = HttpGetInto(file, parts, limit);
  if (rc != kHttpGetOk) {
    // A failed download leaves the file empty, never with part of an answer.
    file.close();
    file.open(hostPath, std::ios::binary | std::ios::trunc);
  }
  return rc;
}
