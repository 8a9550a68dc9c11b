#include "assistant/bridge/bridge_answers.h"

#include <civetweb.h>

#include <cstdio>

#include "platform/text.h"

namespace {

constexpr const char kAcknowledgementJson[] =
    "{\"applynum\":\"a1461fbec5da81953c06b049c31eff6b721033be\", "
    "\"certnum\":\"ae6f939170bf\",\"retCode\":\"300\",\"retMsg\":\"成功收到消息，安装证书成功！\"}";

constexpr const char kCompanyName[] = "奥瓦信安公司";

std::string Hex(size_t n) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%zx", n);
  return buffer;
}

}  // namespace

const std::string& PostAcknowledgement() {
  static const std::string answer = [] {
    std::string json = kAcknowledgementJson;
    // HTTP/1.1: browsers ignore a chunked coding on an HTTP/1.0 answer and
    // would hand the page the chunk's size line with the JSON.
    return std::string(
               "HTTP/1.1 200 OK\r\n"
               "Access-Control-Allow-Origin:*\r\n"
               "Access-Control-Allow-Credentials:true\r\n"
               "Access-Control-Allow-Methods:GET,POST\r\n"
               "Transfer-Encoding: chunked\r\n\r\n") +
           Hex(json.size()) + "\r\n" + json + "\r\n0\r\n\r\n";
  }();
  return answer;
}

const std::string& CompanyNameAnswer() {
  static const std::string answer = [] {
    std::string body = platform::text::ToGbk(kCompanyName);
    body.resize(kCompanyNameBodyBytes, '\0');
    return std::string("HTTP/1.1 200 OK\r\n") + "Server: CivetWeb/" + mg_version() + "\r\n" +
           // A header line needs its name: the bare type alone makes HTTP
           // clients refuse the whole answer.
           "Content-Type: application/x-www-form-urlencoded\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }();
  return answer;
}

std::string ErrorAnswer(int status, const std::string& reason, const std::string& text) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nAccess-Control-Allow-Origin:*\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "Content-Length: " +
         std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
}
