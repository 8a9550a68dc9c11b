/*
 * Runs one HTTP exchange through libcurl's easy interface and streams only the final answer to a
 * caller's Sink. Perform checks the URL with SplitUrl, turns the Request into a header list and
 * handle options, and registers OnBody with an Exchange holding the sink and the handle. The
 * Exchange hands over the status once and records whether a sink callback asked to stop. Perform
 * then maps that flag and libcurl's code to a Result.
 */
#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace platform::http {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool SameNameCaseless(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Casting to unsigned char keeps bytes above 127 from reaching tolower as negative values.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The name is the text before the first colon, less trailing spaces: "Accept : x" gives "Accept",
// and a line without a colon is all name.
std::string_view HeaderName(std::string_view line) {
  size_t colon = line.find(':');
  std::string_view name = line.substr(0, colon == std::string_view::npos ? line.size() : colon);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// Lives on Perform's stack for the whole transfer. statusDelivered keeps the status from reaching
// the sink twice, and aborted lets Perform report Aborted whatever code libcurl returns.
struct Exchange {
  const Sink* sink = nullptr;
  CURL* curl = nullptr;
  int status = 0;
  bool statusDelivered = false;
  bool aborted = false;

  bool DeliverStatus() {
    if (statusDelivered) return true;
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    status = static_cast<int>(code);
    statusDelivered = true;
    if (sink->onStatus && !sink->onStatus(status)) {
      aborted = true;
      return false;
    }
    return true;
  }
};

// The status is delivered with the first piece of body (or after the
// exchange, for an answer without one), not at the end of a head: the
// client reads the heads of redirects it follows and of authentication
// challenges it answers, and only the answer after them is the caller's.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  // Returning 0 instead of n makes libcurl end the transfer with a write error.
  if (!ex->DeliverStatus()) return 0;
  if (ex->sink->onData && !ex->sink->onData(data, n)) {
    ex->aborted = true;
    return 0;
  }
  return n;
}

}  // namespace

bool SplitUrl(std::string_view url, Url& out) {
  out = Url{};
  size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  std::string scheme;
  for (char c : url.substr(0, sep))
    scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (scheme == "http")
    out.port = 80;
  else if (scheme == "https")
    out.port = 443;
  else
    return false;
  out.scheme = scheme;
  std::string_view rest = url.substr(sep + 3);
  size_t slash = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, slash);
  out.object = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (!out.object.empty() && out.object[0] == '?') out.object.insert(0, "/");
  // The last '@' ends the credentials, so an '@' in the password stays in it. Only the first ':'
  // splits user from password.
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view cred = authority.substr(0, at);
    size_t colon = cred.find(':');
    out.user = std::string(cred.substr(0, colon));
    if (colon != std::string_view::npos) out.password = std::string(cred.substr(colon + 1));
    authority = authority.substr(at + 1);
  }
  // An IPv6 literal ("[::1]") holds colons of its own: only one after its
  // closing bracket introduces the port.
  size_t colon = authority.rfind(':');
  size_t bracket = authority.rfind(']');
  // In "[::1]:8080" the last colon follows ']' and starts the port. In "[::1]" it lies inside the
  // brackets, and the host keeps its brackets.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    std::string_view portText = authority.substr(colon + 1);
    if (!portText.empty()) {
      long port = 0;
      for (char c : portText) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
        // Checking after each digit stops a long digit run before port can overflow.
        if (port > 65535) return false;
      }
      if (port == 0) return false;
      out.port = static_cast<int>(port);
    }
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return false;
  out.host = std::string(authority);
  return true;
}

// Names are compared caselessly, so "content-type: x" is refused when "Content-Type: y" is
// present. Without onlyIfAbsent, duplicates are appended.
bool Request::AddHeader(std::string_view line, bool onlyIfAbsent) {
  if (onlyIfAbsent) {
    std::string_view name = HeaderName(line);
    for (const std::string& h : headers)
      if (SameNameCaseless(HeaderName(h), name)) return false;
  }
  headers.emplace_back(line);
  return true;
}

Result Perform(const Request& request, const Sink& sink, int& status) {
  status = 0;
  GlobalInit();
  Url parts;
  if (!SplitUrl(request.url, parts)) return Result::BadUrl;
  CURL* curl = curl_easy_init();
  if (!curl) return Result::CannotStart;

  Exchange ex;
  ex.sink = &sink;
  ex.curl = curl;

  curl_slist* headers = nullptr;
  // The list must outlive curl_easy_perform and is freed only after it.
  for (const std::string& h : request.headers) headers = curl_slist_append(headers, h.c_str());
  // The suite's servers expect the body at once, as the platform client sends it.
  headers = curl_slist_append(headers, "Expect:");
  if (request.noCache) {
    headers = curl_slist_append(headers, "Pragma: no-cache");
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
  }

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                   request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.hasBody) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    // The size is set first, so a body holding zero bytes is sent whole. request must stay alive
    // until the transfer ends, which Perform's blocking call ensures.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  } else if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (!request.userAgent.empty())
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
  if (!request.user.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, request.password.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
  }
  if (request.connectTimeoutMs > 0)
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
  // Rounded up to whole seconds: 1500 ms gives (1500+999)/1000 = 2. Under 1 byte per second for 2
  // seconds, libcurl ends with CURLE_OPERATION_TIMEDOUT.
  if (request.idleTimeoutMs > 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, (request.idleTimeoutMs + 999) / 1000);
  }
  // Loopback never goes through a proxy; otherwise the configured one is used
  // unless the caller asked for a direct connection.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, request.direct ? "*" : "127.0.0.1,localhost,::1");
  if (request.maxRedirects > 0) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(request.maxRedirects));
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  } else {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);

  CURLcode rc = curl_easy_perform(curl);
  // A complete answer without a body never reaches OnBody, so its status is delivered here. A
  // refusal from onStatus still sets aborted.
  if (rc == CURLE_OK && !ex.statusDelivered) ex.DeliverStatus();
  bool headSeen = ex.statusDelivered;
  if (!headSeen) {
    // The exchange broke off after a head but before any body: that head's
    // status still says what answered.
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    // 0 (no head at all) and interim 1xx codes are not taken as the answer's status.
    if (code >= 200) {
      ex.status = static_cast<int>(code);
      headSeen = true;
    }
  }
  status = ex.status;
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  // Checked before the switch: after a callback stop, libcurl's code would otherwise map to
  // ReadFailed or NoStatus.
  if (ex.aborted) return Result::Aborted;
  switch (rc) {
    case CURLE_OK:
      return Result::Ok;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return Result::BadUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return Result::ConnectFailed;
    case CURLE_OPERATION_TIMEDOUT:
      return Result::TimedOut;
    case CURLE_SEND_ERROR:
      // After a head, a send error means the answer broke off, not that the request failed to go
      // out.
      return headSeen ? Result::ReadFailed : Result::SendFailed;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
      return Result::CannotStart;
    default:
      return headSeen ? Result::ReadFailed : Result::NoStatus;
  }
}

const char* ResultText(Result result) {
  switch (result) {
    case Result::Ok:
      return "ok";
    case Result::BadUrl:
      return "bad url";
    case Result::CannotStart:
      return "client cannot start";
    case Result::ConnectFailed:
      return "no connection";
    case Result::SendFailed:
      return "request not sent";
    case Result::NoStatus:
      return "no status received";
    case Result::ReadFailed:
      return "answer broke off";
    case Result::Aborted:
      return "stopped by the receiver";
    case Result::TimedOut:
      return "timed out";
  }
  return "unknown";
}

}  // namespace platform::http
