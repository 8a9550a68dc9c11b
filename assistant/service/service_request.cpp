/*
 * Builds one signed form call and sends it. AddParam adds each field to the UTF-8 name and value
 * lists, to the GBK body and to the signing list. CompleteFields appends appKey, none and time,
 * signs the signing list and appends the signature. Both senders run that completion and return
 * the empty text without sending when a field had no GBK form or signing failed. Caller fields
 * must be added before a sender runs, since only entries already in the signing list are signed.
 */
#include "assistant/service/service_request.h"

#include "assistant/service/my_fun.h"
#include "assistant/core/config.h"
#include "assistant/core/diag_log.h"
#include "platform/http/http_client.h"
#include "platform/text.h"

namespace {

// Agent name of the HTTP client: the application's name.
constexpr const char* kAgent = "Brevik";
constexpr long kConnectTimeoutMs = 40000;

// Each line of the answer followed by CR LF, as the line reader gives them.
std::string AsLines(const std::string& body) {
  std::string out;
  // This reserves room for the body, one extra byte per 32 for added CRs and 2 for the last CR LF:
  // a 64-byte answer reserves 68, and the string still grows if it needs more.
  out.reserve(body.size() + body.size() / 32 + 2);
  size_t pos = 0;
  while (pos < body.size()) {
    size_t nl = body.find('\n', pos);
    size_t end = nl == std::string::npos ? body.size() : nl;
    size_t lineEnd = end;
    // A CR already before the LF is dropped so that no line ends in CR CR LF: "a\r\nb" becomes
    // "a\r\nb\r\n", and a last line without LF still gets CR LF.
    if (lineEnd > pos && body[lineEnd - 1] == '\r') --lineEnd;
    out.append(body, pos, lineEnd - pos);
    out += "\r\n";
    pos = nl == std::string::npos ? body.size() : nl + 1;
  }
  return out;
}

}  // namespace

void CServiceRequest::AddParam(std::string_view name, std::string_view value) {
  names_.emplace_back(name);
  values_.emplace_back(value);
  std::string gbkName, gbkValue;
  // Either part failing blocks sending, but the lossy GBK forms are still added so that body,
  // signing list and the name and value lists stay in step.
  if (!platform::text::Utf8ToGbk(name, gbkName) || !platform::text::Utf8ToGbk(value, gbkValue)) {
    // Sending a '?' in place of the character would sign and submit a value
    // the user never gave.
    sendable_ = false;
    LogError("AddParam: field without a GBK form: " + std::string(name), -1);
    gbkName = platform::text::ToGbk(name);
    gbkValue = platform::text::ToGbk(value);
  }
  // Nothing is escaped and every entry is followed by '&': fields x=1 then y=2 give the body
  // "x=1&y=2&", with bodyLength_ 8.
  std::string entry = gbkName + "=" + gbkValue;
  body_ += entry;
  body_ += '&';
  bodyLength_ = static_cast<int32_t>(body_.size());
  signingList_.push_back(std::move(entry));
}

bool CServiceRequest::CompleteFields(SignedSender sender) {
  const SenderKeys& keys = KeysOf(sender);
  std::string timeStamp = SigningTimeStamp();
  std::string nonce = NextNonce();
  AddParam("appKey", ReadConfigValue("config.ini", keys.section, keys.keyName));
  AddParam("none", nonce);
  AddParam("time", timeStamp);
  std::string secret = ReadConfigValue("config.ini", keys.section, keys.secretName);
  // The signature covers the caller's fields and then appKey, none and time, in the order added,
  // but not itself; an empty result means signing failed.
  std::string signature = SignEntries(signingList_, secret, keys.utf8Buffer);
  if (signature.empty()) {
    LogError("request signing: the signing text does not fit its buffer", -1);
    sendable_ = false;
  }
  AddParam("signature", signature);
  return sendable_;
}

std::string CServiceRequest::SignedPost(const std::string& url) {
  LogCall(url);
  platform::http::Url parts;
  // This is refused before CompleteFields runs, so a rejected URL adds no fields.
  if (!platform::http::SplitUrl(url, parts) || parts.scheme != "http") {
    LogError("SignedPost: not an http URL: " + url, -1);
    return {};
  }
  if (!CompleteFields(SignedSender::Post)) return {};

  platform::http::Request request;
  request.method = "POST";
  request.url = "http://" + parts.host + ":" + std::to_string(parts.port) + parts.object;
  request.userAgent = kAgent;
  request.connectTimeoutMs = kConnectTimeoutMs;
  request.AddHeader("Content-Type: application/x-www-form-urlencoded;charset=GBK", true);
  request.AddHeader("Accept: */*", true);
  // The form goes out with one zero byte after it.
  request.body = body_;
  request.body.push_back('\0');
  request.hasBody = true;

  std::string answer;
  bool tooLarge = false;
  platform::http::Sink sink;
  sink.onStatus = [](int status) { return status == 200; };  // other bodies are not read
  sink.onData = [&](const char* data, size_t size) {
    if (answer.size() + size > kMaxAnswerBytes) {
      tooLarge = true;
      return false;
    }
    answer.append(data, size);
    return true;
  };
  int status = 0;
  platform::http::Result result = platform::http::Perform(request, sink, status);
  // A status other than 200 is returned as its decimal text, such as "404", even though Perform
  // then reports a failure; 0 means no status came.
  if (status != 0 && status != 200) return std::to_string(status);
  if (result != platform::http::Result::Ok) {
    LogError(std::string("SignedPost: ") +
                 (tooLarge ? "answer too large" : platform::http::ResultText(result)) + " " + url,
             -1);
    return {};
  }
  return AsLines(answer);
}

std::string CServiceRequest::SignedSocketPost(const std::string& url) {
  LogValue(url);
  if (!CompleteFields(SignedSender::SocketPost)) return {};
  LogValue(platform::text::FromGbk(body_));
  std::string transcript = body_;
  std::string head, responseBody;
  // The return code is not read: SendRequest assigns responseBody only on success, so a failed
  // exchange leaves it empty.
  CMyFun::SendRequest(true, url, transcript, head, responseBody);
  return responseBody;
}
