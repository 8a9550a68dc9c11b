/*
 * Starts chromedriver as a child process on a loopback port, opens a headless Chromium session
 * through it, and sends every WebDriver command as a curl command line whose JSON reply is parsed
 * by Call. Start has to come first: it picks the port, forks the driver, polls /status until it is
 * ready, then posts the capabilities and keeps the session id. The other methods build their paths
 * from port_ and session_, and the element methods take the ids that Find returns. The destructor
 * deletes the session and then ends the driver, escalating from SIGTERM to SIGKILL.
 */
#include "tests/support/headless_chromium.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/crypt/base64.h"
#include "tests/support/test_env.h"

namespace {

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kDriver = "/usr/bin/chromedriver";
// The key under which a WebDriver reply carries an element's id; Find reads the id from this
// member of the reply's value.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// Output of a command line (stdout only).
std::string Capture(const std::string& line) {
  std::string out;
  FILE* p = popen(line.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  // Reads until fread returns 0. The command's stderr is not captured, so only the reply body
  // reaches the JSON parser.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

// A loopback port the kernel hands out; free a moment later for the driver.
int FreeLoopbackPort() {
  // Binding to port 0 makes the kernel choose a free port, which getsockname reads back; the
  // socket is closed so the driver can bind that port. Returns 0 when any step fails.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Wraps text in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

bool HeadlessChromium::Available() {
  return access(kChromium, X_OK) == 0 && access(kDriver, X_OK) == 0;
}

HeadlessChromium::~HeadlessChromium() {
  // The session is deleted first because the DELETE request goes through the driver, which must
  // still be running.
  if (!session_.empty()) Call("DELETE", "/session/" + session_);
  if (driver_ > 0) {
    kill(driver_, SIGTERM);
    int status = 0;
    // Polls up to 100 times at 50 ms, about five seconds. A driver still running after that is
    // killed and reaped with a blocking wait; one already reaped in the loop makes the second
    // waitpid return -1, not 0, so it is not killed again.
    for (int i = 0; i < 100 && waitpid(driver_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(driver_, &status, WNOHANG) == 0) {
      kill(driver_, SIGKILL);
      waitpid(driver_, &status, 0);
    }
  }
}

Json::Value HeadlessChromium::Call(const std::string& method, const std::string& path,
                                   const Json::Value& body) {
  // -m 60 caps each request at 60 seconds and -s silences curl's progress output.
  std::string line = "curl -s -m 60 -X " + method + " -H 'Content-Type: application/json' ";
  // A null body sends no data, as for GET and DELETE; Click passes an empty object, so its POST
  // carries {}.
  if (!body.isNull()) line += "--data-binary " + Quote(Json::writeString(Json::StreamWriterBuilder(), body)) + " ";
  line += Quote("http://127.0.0.1:" + std::to_string(port_) + path);
  std::string text = Capture(line);
  Json::Value out;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  // A reply that is empty or not JSON, as when curl cannot connect, leaves out null; members of a
  // null value read as "" and false, so callers see "not found" or "not ready" rather than an
  // error.
  reader->parse(text.data(), text.data() + text.size(), &out, &errors);
  return out;
}

bool HeadlessChromium::Start(const std::string& profileDir, std::string& why) {
  // The port and log path are fixed before the fork so the child and the parent agree on them.
  port_ = FreeLoopbackPort();
  log_ = profileDir + "-chromedriver.txt";
  driver_ = fork();
  // In the child, stdout is reopened on the log and stderr is duplicated onto it, so all of the
  // driver's output lands in log_; a failed exec exits with 127.
  if (driver_ == 0) {
    FILE* out = freopen(log_.c_str(), "w", stdout);
    (void)out;
    dup2(fileno(stdout), 2);
    std::string portArg = "--port=" + std::to_string(port_);
    execl(kDriver, kDriver, portArg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  bool ready = false;
  // Polls up to 200 times at 100 ms, about 20 seconds. On timeout the driver's log is the reason,
  // and the driver is left for the destructor to end.
  for (int i = 0; i < 200 && !ready; ++i) {
    ready = Call("GET", "/status")["value"]["ready"].asBool();
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!ready) {
    why = "chromedriver did not come up: " + testenv::ReadFile(log_);
    return false;
  }
  Json::Value capabilities;
  // The browser path and flags go in goog:chromeOptions under alwaysMatch, and --user-data-dir
  // keeps the profile in profileDir.
  Json::Value& chrome = capabilities["capabilities"]["alwaysMatch"]["goog:chromeOptions"];
  chrome["binary"] = kChromium;
  for (const std::string& arg :
       {std::string("--headless=new"), std::string("--no-sandbox"), std::string("--disable-gpu"),
        std::string("--no-first-run"), std::string("--disable-background-networking"),
        std::string("--disable-component-update"), std::string("--disable-sync"),
        std::string("--window-size=900,640"), "--user-data-dir=" + profileDir})
    chrome["args"].append(arg);
  Json::Value created = Call("POST", "/session", capabilities);
  session_ = created["value"]["sessionId"].asString();
  // With no session id, the whole styled reply is given as the reason.
  if (session_.empty()) why = created.toStyledString();
  return !session_.empty();
}

void HeadlessChromium::Go(const std::string& url) {
  Json::Value go;
  go["url"] = url;
  Call("POST", "/session/" + session_ + "/url", go);
}

std::string HeadlessChromium::Find(const std::string& css) {
  Json::Value query;
  query["using"] = "css selector";
  query["value"] = css;
  // An error reply has no element key under value, so no match yields "".
  return Call("POST", "/session/" + session_ + "/element", query)["value"][kElementKey].asString();
}

std::string HeadlessChromium::WaitFor(const std::string& css, int timeoutMs) {
  // Find runs before the deadline test, so even a timeout of 0 makes one attempt; with 250 ms the
  // loop tries about three times, 100 ms apart.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::string element = Find(css);
    if (!element.empty() || std::chrono::steady_clock::now() > deadline) return element;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void HeadlessChromium::Click(const std::string& element) {
  Call("POST", "/session/" + session_ + "/element/" + element + "/click",
       Json::Value(Json::objectValue));
}

std::string HeadlessChromium::Text(const std::string& element) {
  return Call("GET", "/session/" + session_ + "/element/" + element + "/text")["value"].asString();
}

bool HeadlessChromium::Enabled(const std::string& element) {
  return Call("GET", "/session/" + session_ + "/element/" + element + "/enabled")["value"].asBool();
}

bool HeadlessChromium::Screenshot(const std::string& pngFile) {
  std::string base64 = Call("GET", "/session/" + session_ + "/screenshot")["value"].asString();
  // A failed decode or an empty image returns false without writing the file.
  auto png = platform::crypt::Base64Decode(base64);
  if (!png || png->empty()) return false;
  testenv::WriteFile(pngFile, std::string(png->begin(), png->end()));
  return true;
}
