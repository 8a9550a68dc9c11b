#include "assistant/bridge/web_bridge.h"

#include <civetweb.h>

#include <cstdlib>
#include <cstring>

#include "assistant/bridge/bridge_answers.h"
#include "platform/text.h"

namespace {

void Send(mg_connection* connection, const std::string& bytes) {
  mg_write(connection, bytes.data(), bytes.size());
}

// The body brought into the ANSI code page: characters GBK cannot hold
// become '?'. The suite's text stays UTF-8, within GBK's repertoire.
std::string AnsiText(const std::string& utf8) {
  std::string gbk;
  if (platform::text::Utf8ToGbk(utf8, gbk)) return utf8;
  return platform::text::FromGbk(platform::text::ToGbk(utf8));
}

// Reads the whole body, chunked or not, up to `limit` bytes. 0: read;
// 413: longer than the limit; 408: the client stopped sending.
int ReadBody(mg_connection* connection, size_t limit, std::string& body) {
  const mg_request_info* info = mg_get_request_info(connection);
  if (info->content_length > static_cast<long long>(limit)) return 413;
  char buffer[16384];
  for (;;) {
    int n = mg_read(connection, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) return 408;
    if (body.size() + static_cast<size_t>(n) > limit) return 413;
    body.append(buffer, static_cast<size_t>(n));
  }
  if (info->content_length >= 0 && body.size() < static_cast<size_t>(info->content_length))
    return 408;
  return 0;
}

}  // namespace

std::string WebBridgePort() {
  // Only a port number is taken: the library would read more into the text
  // (other addresses, "s" for TLS, several ports).
  const char* port = std::getenv("ORVA_BRIDGE_PORT");
  std::string text = port ? port : "";
  bool number = !text.empty() && text.size() <= 5 &&
                text.find_first_not_of("0123456789") == std::string::npos &&
                std::stoul(text) <= 65535;
  return number ? text : "51558";
}

bool CWebBridge::Start(const std::string& port) {
  if (context_) return true;
  mg_callbacks callbacks;
  std::memset(&callbacks, 0, sizeof callbacks);
  callbacks.begin_request = &CWebBridge::OnRequest;
  // The library's own messages (a port in use) stay out of the output.
  callbacks.log_message = [](const mg_connection*, const char*) { return 1; };
  std::string listen = "127.0.0.1:" + port;
  std::string timeout = std::to_string(kRequestTimeoutMs);
  const char* options[] = {
      "listening_ports", listen.c_str(),      "num_threads", "4",    "request_timeout_ms",
      timeout.c_str(),   "enable_keep_alive", "no",          nullptr};
  context_ = mg_start(&callbacks, this, options);
  return context_ != nullptr;
}

void CWebBridge::Stop() {
  if (context_) mg_stop(context_);
  context_ = nullptr;
}

int CWebBridge::Port() const {
  if (!context_) return 0;
  mg_server_port ports[4];
  int n = mg_get_server_ports(context_, 4, ports);
  return n > 0 ? ports[0].port : 0;
}

int CWebBridge::OnRequest(mg_connection* connection) {
  auto* bridge = static_cast<CWebBridge*>(mg_get_user_data(mg_get_context(connection)));
  bridge->Serve(connection);
  return 200;
}

void CWebBridge::Serve(mg_connection* connection) {
  const mg_request_info* info = mg_get_request_info(connection);
  if (std::strcmp(info->request_method, "POST") != 0) {
    Send(connection, CompanyNameAnswer());
    return;
  }
  std::string body;
  switch (ReadBody(connection, kMaxBodyBytes, body)) {
    case 413:
      Send(connection, ErrorAnswer(413, "Payload Too Large",
                                   "the job is larger than " + std::to_string(kMaxBodyBytes) +
                                       " bytes and was not handed over\n"));
      return;
    case 408:
      Send(connection,
           ErrorAnswer(408, "Request Timeout",
                       "the job's body did not arrive whole and was not handed over\n"));
      return;
    default:
      break;
  }
  if (!platform::text::IsValidUtf8(body)) {
    Send(connection,
         ErrorAnswer(400, "Bad Request", "the job is not UTF-8 text and was not handed over\n"));
    return;
  }
  {
    std::lock_guard<std::mutex> job(jobLock_);
    host_.HandOver(AnsiText(body));
  }
  Send(connection, PostAcknowledgement());
}
