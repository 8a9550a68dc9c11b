#include "tests/plugin/solvane_harness.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/sockets/sockets.h"
#include "plugin/plugin_log.h"
#include "tests/support/test_env.h"

namespace solvane_test {
namespace {

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* out) {
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty() && line.rfind("HTTP/", 0) != 0)
    static_cast<std::vector<std::string>*>(out)->push_back(line);
  return size * count;
}

struct Upload {
  const std::string* body;
  size_t offset = 0;
};

size_t Feed(char* buffer, size_t size, size_t count, void* arg) {
  auto* up = static_cast<Upload*>(arg);
  size_t n = std::min(size * count, up->body->size() - up->offset);
  std::copy_n(up->body->data() + up->offset, n, buffer);
  up->offset += n;
  return n;
}

}  // namespace

Reply Request(const std::string& url, const RequestOptions& options) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
  Reply reply;
  CURL* curl = curl_easy_init();
  if (!curl) return reply;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeoutMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  if (!options.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Expect:");
  Upload upload{&options.body};
  if (options.sendBody) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    if (options.chunked) {
      headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, Feed);
      curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    } else {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(options.body.size()));
    }
  }
  if (options.method != "GET" && options.method != "POST")
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  reply.curlCode = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME, &reply.seconds);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

Reply Post(const std::string& url, const std::string& body, const std::string& caFile) {
  RequestOptions options;
  options.method = "POST";
  options.body = body;
  options.sendBody = true;
  options.caFile = caFile;
  return Request(url, options);
}

std::string InstallFolder() {
  return platform::paths::HostPath("C:\\ORVA\\KestoClient");
}
std::string CaFile() {
  return platform::paths::Join(InstallFolder(), "ca.pem");
}

bool MakeTlsFiles() {
  std::string command = testenv::BinDir() + "/solvane-tls-files --force > /dev/null";
  return std::system(command.c_str()) == 0 &&
         std::filesystem::exists(platform::paths::Join(InstallFolder(), "server.key"));
}

std::vector<int> UnusedPorts(int count) {
  std::vector<int> ports;
  while (static_cast<int>(ports.size()) < count) {
    int port = platform::sockets::UnusedLoopbackPort();
    if (port == 0) break;
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  }
  return ports;
}

std::string PortList(const std::vector<int>& ports) {
  std::string list;
  for (int port : ports) list += (list.empty() ? "" : ",") + std::to_string(port);
  return list;
}

std::string DebugLogText() {
  return testenv::ReadFile(PluginLogFile(platform::clock::Now()));
}

std::vector<std::string> ListeningAddresses(int port) {
  std::vector<std::string> addresses;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream lines(testenv::ReadFile(table));
    std::string line;
    std::getline(lines, line);  // column titles
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      size_t colon = local.find(':');
      if (state != "0A" || colon == std::string::npos) continue;  // 0A: listening
      if (std::stoi(local.substr(colon + 1), nullptr, 16) == port)
        addresses.push_back(local.substr(0, colon));
    }
  }
  return addresses;
}

std::string HttpUrl(int port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}
std::string HttpsUrl(int port) {
  return "https://127.0.0.1:" + std::to_string(port) + "/";
}

SolvaneProcess::SolvaneProcess(const std::vector<int>& httpsPorts,
                               const std::vector<int>& httpPorts, const std::string& workDir,
                               const std::string& outputStem) {
  if (httpsPorts.empty())
    unsetenv("ORVA_SOLVANE_HTTPS_PORTS");
  else
    setenv("ORVA_SOLVANE_HTTPS_PORTS", PortList(httpsPorts).c_str(), 1);
  if (httpPorts.empty())
    unsetenv("ORVA_SOLVANE_HTTP_PORTS");
  else
    setenv("ORVA_SOLVANE_HTTP_PORTS", PortList(httpPorts).c_str(), 1);
  std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::create_directories(workDir);
  std::filesystem::current_path(workDir);
  std::string program = testenv::BinDir() + "/Solvane";
  if (outputStem.empty()) {
    pid_ = platform::process::StartDetached(program, {});
  } else {
    // The shell replaces itself with the program, so the pid is the program's.
    pid_ = platform::process::StartDetached(
        "/bin/sh", {"-c", "exec \"$0\" >\"$1.out\" 2>\"$1.err\"", program, outputStem});
  }
  std::filesystem::current_path(here);
}

SolvaneProcess::~SolvaneProcess() {
  Stop();
}

void SolvaneProcess::Stop() {
  if (pid_ > 0) platform::process::Terminate(pid_);
  pid_ = -1;
}

BoundPort::BoundPort(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) Release();
}

void BoundPort::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool WaitForListener(const std::string& url, long timeoutMs, const std::string& caFile) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  RequestOptions options;
  options.caFile = caFile;
  options.timeoutMs = 2000;
  while (std::chrono::steady_clock::now() < until) {
    Reply reply = Request(url, options);
    if (reply.curlCode == CURLE_OK && reply.status == 200 &&
        reply.body == "CA Plugin Server is Running...")
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace solvane_test
