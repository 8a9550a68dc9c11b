/*
 * Starts chromedriver as a child process on a free loopback port, waits until its status says
 * ready, then opens one Chromium session with headless options. Every later method is a single
 * HTTP exchange against that session's path, built from port_ and session_. Exchange opens a new
 * connection for each call and returns a null value when nothing usable comes back, so callers
 * then read "" or false instead of failing. The constructor must have set session_ (Started) for
 * the methods to reach a browser. The destructor deletes the session first and then ends the
 * driver process held in driver_.
 */
#include "tests/support/web_driver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/crypt/base64.h"
#include "tests/support/test_env.h"

namespace webdriver {

namespace {

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kDriver = "/usr/bin/chromedriver";
// The key under which the WebDriver protocol wraps an element reference in its JSON; Find reads
// the element id from it.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// Binding to port 0 (a{} zeroes sin_port) lets the kernel pick an unused loopback port, which is
// read back and released. The result is 0 when bind fails. The port is only known to be free at
// that moment; the driver binds it later.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

// A rough JavaScript truthiness for script results: a bool as it is, a non-empty string, a nonzero
// number. Null, arrays and objects count as false, so 0 gives false but "0" gives true.
bool Truthy(const Json::Value& v) {
  return v.isBool()      ? v.asBool()
         : v.isString()  ? !v.asString().empty()
         : v.isNumeric() ? v.asDouble() != 0
                         : false;
}

}  // namespace

// Both paths are checked. With both absent, `missing` becomes the two paths joined by ", ".
bool BrowserInstalled(std::string& missing) {
  missing.clear();
  for (const char* path : {kChromium, kDriver})
    if (access(path, X_OK) != 0) missing += std::string(missing.empty() ? "" : ", ") + path;
  return missing.empty();
}

Json::Value Exchange(int port, const std::string& method, const std::string& path,
                     const Json::Value& body) {
  // A null body sends no payload and "Content-Length: 0", as the GET and DELETE calls do.
  std::string payload = body.isNull() ? "" : Json::writeString(Json::StreamWriterBuilder(), body);
  std::string request =
      method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
      std::to_string(payload.size()) + "\r\n\r\n" + payload;
  // Each exchange uses its own connection, so nothing carries over from one call to the next.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string all;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    // Up to the end of the body its Content-Length gives: the driver may
    // keep the connection open.
    char buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      all.append(buffer, static_cast<size_t>(n));
      size_t head = all.find("\r\n\r\n");
      if (head == std::string::npos) continue;
      size_t length = all.find("Content-Length:");
      if (length == std::string::npos || length > head) continue;
      // The number is parsed from just after the 15 characters of "Content-Length:", and stoul
      // skips the leading space. With the header ending at offset 100 and a length of 50, reading
      // stops once 154 bytes are in.
      if (all.size() >= head + 4 + std::stoul(all.substr(length + 15))) break;
    }
  }
  close(fd);
  Json::Value out;
  size_t at = all.find("\r\n\r\n");
  // If no header end was received (refused connection, nothing read), the result is a null value.
  // Callers indexing ["value"] then get "" or false.
  if (at == std::string::npos) return out;
  std::string json = all.substr(at + 4);
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  // Parse errors are ignored; `out` keeps whatever was parsed.
  reader->parse(json.data(), json.data() + json.size(), &out, &errors);
  return out;
}

ChromiumSession::ChromiumSession(const std::string& profile,
                                 const std::vector<std::string>& extraArgs) {
  // The port is chosen before fork so that the child's --port argument and the parent's exchanges
  // agree.
  port_ = FreePort();
  std::string log = profile + "-chromedriver.txt";
  std::string portArg = "--port=" + std::to_string(port_);
  driver_ = fork();
  // In the child, stdout goes to the log file and stderr is duplicated onto it, so both streams
  // land in "<profile>-chromedriver.txt". _exit(127) stops a failed exec from running on as a copy
  // of the test.
  if (driver_ == 0) {
    FILE* out = freopen(log.c_str(), "w", stdout);
    (void)out;
    dup2(fileno(stdout), 2);
    execl(kDriver, kDriver, portArg.c_str(), nullptr);
    _exit(127);
  }
  bool ready = false;
  // Up to 200 polls, 100 ms apart: about 20 seconds plus the time of the exchanges.
  for (int i = 0; i < 200 && !ready; ++i) {
    ready = Exchange(port_, "GET", "/status")["value"]["ready"].asBool();
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!ready) {
    // session_ stays empty, so Started() is false and the destructor skips DELETE but still ends
    // the driver.
    failure_ = "chromedriver did not start: " + testenv::ReadFile(log);
    return;
  }
  Json::Value capabilities;
  Json::Value& chrome = capabilities["capabilities"]["alwaysMatch"]["goog:chromeOptions"];
  chrome["binary"] = kChromium;
  // The driver's own default would turn every extension off.
  chrome["excludeSwitches"].append("disable-extensions");
  for (const std::string& arg :
       {std::string("--headless=new"), std::string("--no-sandbox"), std::string("--disable-gpu"),
        std::string("--no-first-run"), std::string("--disable-background-networking"),
        std::string("--disable-component-update"), std::string("--disable-sync"),
        std::string(kWindowSize), "--user-data-dir=" + profile})
    chrome["args"].append(arg);
  for (const std::string& arg : extraArgs) chrome["args"].append(arg);
  // This request starts the browser. On failure failure_ gets the driver's whole answer followed
  // by its log.
  Json::Value created = Exchange(port_, "POST", "/session", capabilities);
  session_ = created["value"]["sessionId"].asString();
  if (session_.empty()) failure_ = created.toStyledString() + testenv::ReadFile(log);
}

ChromiumSession::~ChromiumSession() {
  // The session is deleted while the driver still runs, so the driver can close the browser before
  // it is signalled.
  if (!session_.empty()) Exchange(port_, "DELETE", "/session/" + session_);
  if (driver_ > 0) {
    kill(driver_, SIGTERM);
    int status = 0;
    // After SIGTERM, exit is checked up to 100 times, 100 ms apart (about 10 s). Then SIGKILL and
    // one last non-blocking reap follow in any case.
    for (int i = 0; i < 100 && waitpid(driver_, &status, WNOHANG) != driver_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(driver_, SIGKILL);
    waitpid(driver_, &status, WNOHANG);
  }
}

void ChromiumSession::Navigate(const std::string& url) {
  Json::Value go;
  go["url"] = url;
  Exchange(port_, "POST", "/session/" + session_ + "/url", go);
}

Json::Value ChromiumSession::Execute(const std::string& script) {
  Json::Value body;
  body["script"] = script;
  body["args"] = Json::Value(Json::arrayValue);
  // The script runs as a function body with an empty argument list. Its result is the answer's
  // "value".
  return Exchange(port_, "POST", "/session/" + session_ + "/execute/sync", body)["value"];
}

bool ChromiumSession::WaitUntil(const std::string& script, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    // An error answer puts an object under "value", which counts as false, so a failing script
    // keeps being polled until the deadline.
    if (Truthy(Execute(script))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

std::string ChromiumSession::Find(const std::string& css) {
  Json::Value query;
  query["using"] = "css selector";
  query["value"] = css;
  // When nothing matches, the answer has no element key and the result is "".
  return Exchange(port_, "POST", "/session/" + session_ + "/element", query)["value"][kElementKey]
      .asString();
}

// Find runs at least once even with timeoutMs 0. The deadline is checked only after each try, so
// the last try can start up to one 100 ms pause past it.
std::string ChromiumSession::WaitFor(const std::string& css, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::string element = Find(css);
    if (!element.empty() || std::chrono::steady_clock::now() > deadline) return element;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void ChromiumSession::Click(const std::string& element) {
  // An empty JSON object is sent as the body rather than no body at all.
  Exchange(port_, "POST", "/session/" + session_ + "/element/" + element + "/click",
           Json::Value(Json::objectValue));
}

std::string ChromiumSession::Text(const std::string& element) {
  return Exchange(port_, "GET", "/session/" + session_ + "/element/" + element + "/text")["value"]
      .asString();
}

std::string ChromiumSession::Attribute(const std::string& element, const std::string& name) {
  Json::Value v = Exchange(port_, "GET",
                           "/session/" + session_ + "/element/" + element + "/attribute/" + name);
  // An attribute the element lacks comes back as null, which gives "".
  return v["value"].isString() ? v["value"].asString() : "";
}

bool ChromiumSession::Enabled(const std::string& element) {
  return Exchange(port_, "GET", "/session/" + session_ + "/element/" + element + "/enabled")
      ["value"]
          .asBool();
}

bool ChromiumSession::Screenshot(const std::string& pngFile) {
  // The screenshot comes base64-encoded under "value". An empty or undecodable answer returns
  // false and writes no file.
  std::string base64 =
      Exchange(port_, "GET", "/session/" + session_ + "/screenshot")["value"].asString();
  auto png = platform::crypt::Base64Decode(base64);
  if (!png || png->empty()) return false;
  testenv::WriteFile(pngFile, std::string(png->begin(), png->end()));
  return true;
}

}  // namespace webdriver
