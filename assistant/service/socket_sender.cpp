// CMyFun::SendRequest: the minimal HTTP/1.0 client. The request's pieces and
// their order are what the authority's server receives from this sender, so
// they are written one by one exactly as below.
#include <cctype>
#include <cstdio>

#include "assistant/service/my_fun.h"
#include "assistant/core/diag_log.h"
#include "platform/net/tcp_client.h"

namespace {

constexpr size_t kSchemeMax = 20;
constexpr size_t kHostMax = 256;
constexpr size_t kPathMax = 1024;
constexpr size_t kChunk = 511;
// The platform leaves a silent server waiting for ever; a minute without a
// byte ends the reading instead, as a failed read does (what arrived until
// then is delivered, and the callers' answer checks judge it).
constexpr int kReceiveTimeoutMs = 60000;

struct SplitTarget {
  std::string scheme;  // upper case
  std::string host;    // upper case, without the port
  int port = 80;
  std::string path;  // as passed in
};

bool IsHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == ':';
}

// scheme ":" ["/" | "//"] host [":" port] path. A first ':' that is not
// followed by '/' belongs to "host:port", and the URL has no scheme.
bool Split(const std::string& url, SplitTarget& out) {
  std::string upper = url;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  size_t pos = 0;
  size_t colon = upper.find(':');
  if (colon != std::string::npos && colon + 1 < upper.size() && upper[colon + 1] == '/') {
    out.scheme = upper.substr(0, std::min(colon, kSchemeMax));
    pos = colon + 1;
    if (upper.compare(pos, 2, "//") == 0)
      pos += 2;
    else
      pos += 1;
  } else {
    out.scheme = "HTTP";
  }
  size_t hostStart = pos;
  while (pos < upper.size() && IsHostChar(upper[pos])) ++pos;
  std::string hostPart = upper.substr(hostStart, std::min(pos - hostStart, kHostMax));
  out.path = url.substr(pos, kPathMax);
  size_t portColon = hostPart.find(':');
  if (portColon != std::string::npos) {
    std::string digits = hostPart.substr(portColon + 1);
    hostPart.resize(portColon);
    long port = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') break;
      port = port * 10 + (c - '0');
      if (port > 65535) return false;
    }
    out.port = static_cast<int>(port);
  }
  out.host = hostPart;
  if (out.path.empty()) out.path = "/";
  return true;
}

// The growable buffer of the original design: starts at 10 bytes and doubles.
class GrowBuffer {
 public:
  bool Append(const char* data, size_t size, size_t limit) {
    if (bytes_.size() + size > limit) return false;
    while (capacity_ < bytes_.size() + size + 1) capacity_ *= 2;
    bytes_.reserve(capacity_);
    bytes_.append(data, size);
    return true;
  }
  std::string Take() { return std::move(bytes_); }
  const std::string& View() const { return bytes_; }

 private:
  std::string bytes_;
  size_t capacity_ = 10;
};

// The body length the head announces, or -1 when it names none (or one
// that is no plain decimal number).
long long AnnouncedLength(const std::string& head) {
  static const std::string kName = "content-length:";
  size_t pos = 0;
  while (pos < head.size()) {
    size_t end = head.find('\n', pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() < kName.size()) continue;
    bool named = true;
    for (size_t i = 0; i < kName.size() && named; ++i)
      named = std::tolower(static_cast<unsigned char>(line[i])) == kName[i];
    if (!named) continue;
    size_t first = line.find_first_not_of(" \t", kName.size());
    size_t last = line.find_last_not_of(" \t\r");
    if (first == std::string::npos || last < first || last - first >= 18) return -1;
    long long value = 0;
    for (size_t i = first; i <= last; ++i) {
      if (line[i] < '0' || line[i] > '9') return -1;
      value = value * 10 + (line[i] - '0');
    }
    return value;
  }
  return -1;
}

int Fail() {
  LogError("---->CMyFun::SendRequest error", 5);
  return 5;
}

}  // namespace

int CMyFun::SendRequest(bool post, const std::string& url, std::string& bodyAndTranscript,
                        std::string& head, std::string& body) {
  SplitTarget target;
  if (!Split(url, target) || target.scheme != "HTTP" || target.host.empty() || target.port <= 0)
    return Fail();

  platform::net::TcpClient client;
  client.SetReceiveTimeout(kReceiveTimeoutMs);
  if (!client.Connect(target.host, target.port)) return Fail();

  const std::string& requestBody = bodyAndTranscript;
  const size_t bodyLength = post ? requestBody.size() : 0;
  std::string transcript;
  auto put = [&](const std::string& piece) {
    transcript += piece;
    return client.Send(piece);
  };
  bool sent =
      put(post ? "POST " : "GET ") && put(target.path) && put(" HTTP/1.0\r\n") &&
      put("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/vnd.ms-excel, "
          "application/msword, application/vnd.ms-powerpoint, */*\r\n") &&
      put("Accept-Language: en-us\r\n") && put("Accept-Encoding: gzip, deflate\r\n") &&
      put("User-Agent: Mozilla/4.0\r\n");
  if (sent && bodyLength != 0) {
    char line[64];
    std::snprintf(line, sizeof(line), "Content-Length: %ld\r\n", static_cast<long>(bodyLength));
    sent = put(line);
  }
  sent = sent && put("Host: " + target.host + "\r\n");
  if (sent && post) sent = put("Content-Type: application/x-www-form-urlencoded;charset=GBK\r\n");
  sent = sent && put("\r\n");
  if (sent && bodyLength != 0) sent = put(requestBody.substr(0, bodyLength));
  if (!sent) return Fail();

  // The head, one byte at a time, up to the blank line.
  GrowBuffer headBuffer;
  size_t lineStart = 0;
  for (;;) {
    char c;
    long n = client.Receive(&c, 1);
    if (n <= 0) break;
    if (!headBuffer.Append(&c, 1, kMaxHeadBytes)) return Fail();
    if (c == '\n') {
      const std::string& h = headBuffer.View();
      size_t lineLength = h.size() - 1 - lineStart;
      if (lineLength == 0 || (lineLength == 1 && h[lineStart] == '\r')) break;
      lineStart = h.size();
    }
  }

  // The body in chunks until the peer closes.
  GrowBuffer bodyBuffer;
  char chunk[kChunk];
  for (;;) {
    long n = client.Receive(chunk, sizeof(chunk));
    if (n <= 0) break;
    if (!bodyBuffer.Append(chunk, static_cast<size_t>(n), kMaxBodyBytes)) return Fail();
  }
  client.Close();
  // A body cut short of the length its head announced is no answer: its
  // start would pass the callers' tests and be read as if it were whole.
  long long announced = AnnouncedLength(headBuffer.View());
  if (announced >= 0 && bodyBuffer.View().size() < static_cast<unsigned long long>(announced))
    return Fail();

  bodyAndTranscript = std::move(transcript);
  head = headBuffer.Take();
  body = bodyBuffer.Take();
  return 0;
}
