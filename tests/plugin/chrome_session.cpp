/*
 * Runs a headless Chromium through chromedriver's WebDriver HTTP interface. The constructor forks
 * chromedriver on an unused port with HOME set to the given folder, polls /status until the driver
 * is ready, and then opens a session whose profile lies under that home. If this fails, session_
 * stays empty and error_ explains why. Each later call builds a path under /session/<id> and goes
 * through Send, which makes one curl request and parses the reply as JSON. The destructor deletes
 * the session before it stops the driver.
 */
#include "tests/plugin/chrome_session.h"

#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tests/plugin/solvane_harness.h"
#include "tests/support/test_env.h"

namespace solvane_test {

namespace {

// curl's write callback appends each chunk to the std::string given as WRITEDATA. Returning
// size*count tells curl that every byte was taken; any other value would abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The key under which a WebDriver reply carries an element reference; Find reads the reference
// from it.
constexpr const char* kElement = "element-6066-11e4-a52e-4f735466cecf";

}  // namespace

// Both programs must exist at these fixed paths and be executable by this process.
bool ChromeSession::Available() {
  return access("/usr/bin/chromium", X_OK) == 0 && access("/usr/bin/chromedriver", X_OK) == 0;
}

ChromeSession::ChromeSession(const std::string& home) {
  std::vector<int> ports = UnusedPorts(1);
  if (ports.empty()) {
    error_ = "no free port";
    return;
  }
  driverPort_ = ports[0];
  std::string log = testenv::TempDir() + "/chromedriver.txt";
  // If fork fails, driverPid_ is -1 and nothing listens on the port, so the wait below ends at its
  // deadline.
  driverPid_ = fork();
  if (driverPid_ == 0) {
    setenv("HOME", home.c_str(), 1);
    FILE* out = freopen(log.c_str(), "w", stdout);
    (void)out;
    // stderr becomes the same log file as stdout, so both streams land in chromedriver.txt.
    dup2(fileno(stdout), 2);
    std::string port = "--port=" + std::to_string(driverPort_);
    execl("/usr/bin/chromedriver", "chromedriver", port.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit ends the child without running the parent's exit
    // handlers.
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // While the driver is starting, Send returns null, and asBool of the missing member is false, so
  // the loop keeps polling every 100 ms for up to 20 s.
  while (!Send("GET", "/status")["value"]["ready"].asBool()) {
    if (std::chrono::steady_clock::now() > deadline) {
      // The log is added to the error, so a failing test shows chromedriver's own message.
      error_ = "chromedriver did not start: " + testenv::ReadFile(log);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Json::Value capabilities;
  Json::Value& chrome = capabilities["capabilities"]["alwaysMatch"]["goog:chromeOptions"];
  chrome["binary"] = "/usr/bin/chromium";
  for (const std::string& arg :
       {std::string("--headless=new"), std::string("--no-sandbox"), std::string("--disable-gpu"),
        std::string("--no-first-run"), std::string("--disable-background-networking"),
        std::string("--disable-component-update"), std::string("--disable-sync"),
        "--user-data-dir=" + home + "/chromium-profile"})
    chrome["args"].append(arg);
  Json::Value created = Send("POST", "/session", capabilities);
  session_ = created["value"]["sessionId"].asString();
  // On failure the whole reply is kept, which is "null" when curl itself failed.
  if (session_.empty()) error_ = created.toStyledString();
}

ChromeSession::~ChromeSession() {
  // The session is deleted while the driver is still alive, so chromedriver can close the browser
  // it started.
  if (!session_.empty()) Send("DELETE", "/session/" + session_);
  if (driverPid_ > 0) {
    kill(driverPid_, SIGTERM);
    int status = 0;
    // After SIGTERM, waits up to 100 × 100 ms = 10 s for the driver to exit.
    for (int i = 0; i < 100 && waitpid(driverPid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // If the loop already reaped the driver, waitpid returns -1 and not 0, so SIGKILL goes only to
    // a driver that is still running; the blocking wait then reaps it.
    if (waitpid(driverPid_, &status, WNOHANG) == 0) {
      kill(driverPid_, SIGKILL);
      waitpid(driverPid_, &status, 0);
    }
  }
}

Json::Value ChromeSession::Send(const std::string& method, const std::string& path,
                                const Json::Value& body) {
  // The deleter frees the handle on both returns below.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  std::string url = "http://127.0.0.1:" + std::to_string(driverPort_) + path;
  std::string payload = body.isNull() ? "" : Json::writeString(Json::StreamWriterBuilder(), body);
  std::string reply;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  // Only POST sends a body. libcurl keeps a pointer to `payload`, which stays alive until
  // curl_easy_perform returns.
  if (method == "POST") curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 120L);
  CURLcode rc = curl_easy_perform(curl.get());
  curl_slist_free_all(headers);
  Json::Value out;
  // Only a transport failure gives null here; an HTTP error reply is still parsed, so callers see
  // WebDriver's error object.
  if (rc != CURLE_OK) return out;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  // Parse errors are dropped; a reply that cannot be parsed leaves `out` as it was.
  reader->parse(reply.data(), reply.data() + reply.size(), &out, &errors);
  return out;
}

void ChromeSession::Go(const std::string& url) {
  Json::Value go;
  go["url"] = url;
  Send("POST", "/session/" + session_ + "/url", go);
}

std::string ChromeSession::Find(const std::string& css) {
  Json::Value query;
  query["using"] = "css selector";
  query["value"] = css;
  // When nothing matches, the reply's value holds an error without this key, so asString gives "".
  return Send("POST", "/session/" + session_ + "/element", query)["value"][kElement].asString();
}

void ChromeSession::Click(const std::string& element) {
  // An empty JSON object is passed so that the POST carries "{}" rather than an empty body.
  Send("POST", "/session/" + session_ + "/element/" + element + "/click",
       Json::Value(Json::objectValue));
}

std::string ChromeSession::Attribute(const std::string& element, const std::string& name) {
  return Send("GET", "/session/" + session_ + "/element/" + element + "/attribute/" + name)["value"]
      .asString();
}

std::string ChromeSession::Text(const std::string& element) {
  return Send("GET", "/session/" + session_ + "/element/" + element + "/text")["value"].asString();
}

Json::Value ChromeSession::Execute(const std::string& script, const Json::Value& args) {
  Json::Value body;
  body["script"] = script;
  body["args"] = args;
  // Only the "value" member is returned.
  return Send("POST", "/session/" + session_ + "/execute/sync", body)["value"];
}

}  // namespace solvane_test
