// The HTTP client of the suite (in place of WinINet), on libcurl. One call
// makes one exchange; the answer's status and body are handed to a sink as
// they arrive, so that large answers stream to disk or are cut off by the
// caller instead of piling up in memory.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

// The parts of a URL of the form scheme://[user[:password]@]host[:port][/object].
struct Url {
  std::string scheme;  // lower case: "http" or "https"
  std::string host;
  int port = 0;        // the scheme's default when the URL names none
  std::string object;  // path and query, "/" when empty
  std::string user;
  std::string password;
};

// Splits `url` as the platform's URL parser does: it needs "://" after a known
// scheme (http, https) and a host. False otherwise.
bool SplitUrl(std::string_view url, Url& out);

struct Request {
  std::string method = "GET";
  std::string url;
  bool http10 = false;               // the request line names HTTP/1.1 unless set
  std::vector<std::string> headers;  // "Name: value", sent in this order
  std::string body;                  // sent as it stands when `hasBody`
  bool hasBody = false;
  std::string userAgent;
  std::string user, password;  // credentials, when the URL carried some
  long connectTimeoutMs = 0;   // 0: the client's default
  long idleTimeoutMs = 60000;  // give up when nothing arrives for this long
  bool direct = false;         // true: no proxy, even when one is configured
  bool noCache = false;        // ask caches on the way not to answer
  int maxRedirects = 0;        // redirects followed (0: a redirect is the answer)

  // Adds a header line; with `onlyIfAbsent`, nothing happens when a header of
  // that name (any case) is already there. True when the line was added.
  bool AddHeader(std::string_view line, bool onlyIfAbsent);
};

enum class Result {
  Ok,             // the whole answer was received
  BadUrl,         // the URL cannot be used
  CannotStart,    // the client could not be set up
  ConnectFailed,  // no connection to the server
  SendFailed,     // the request could not be sent
  NoStatus,       // no status line came back
  ReadFailed,     // the answer broke off after its status
  Aborted,        // the sink asked to stop
  TimedOut,       // the server went silent
};

// Receives the answer: its status, then the body in pieces. Only the final
// answer is delivered: a redirect the client follows and a challenge it
// answers with the request's credentials are not. Returning false from
// either stops the exchange (Result::Aborted).
struct Sink {
  std::function<bool(int status)> onStatus;
  std::function<bool(const char* data, size_t size)> onData;
};

// Runs one exchange. `status` is the answer's status code, 0 when none came.
Result Perform(const Request& request, const Sink& sink, int& status);

// The text of a result, for logs.
const char* ResultText(Result result);

}  // namespace platform::http
