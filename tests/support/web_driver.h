// Headless Chromium (Debian's) driven through chromedriver's WebDriver
// protocol, for tests that need a real browser waiting in real time: pages
// opened, scripts run, elements found, clicked and read, screenshots.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

namespace webdriver {

// A browser session with its own profile folder; the browser and the
// driver end with the object.
class ChromiumSession {
 public:
  // `extraArgs` go to Chromium after the headless defaults.
  ChromiumSession(const std::string& profile, const std::vector<std::string>& extraArgs);
  ~ChromiumSession();
  ChromiumSession(const ChromiumSession&) = delete;
  ChromiumSession& operator=(const ChromiumSession&) = delete;

  bool Started() const { return !session_.empty(); }
  // What went wrong starting it (the driver's output and answer).
  const std::string& Failure() const { return failure_; }
  void Navigate(const std::string& url);
  // Runs `script` (a function body) in the page; its return value.
  Json::Value Execute(const std::string& script);
  // Polls `script` until it returns a true value or `timeoutMs` passes.
  bool WaitUntil(const std::string& script, int timeoutMs);

  // The first element a CSS selector finds, "" when none (yet).
  std::string Find(const std::string& css);
  // Waits up to `timeoutMs` for an element, "" when none came.
  std::string WaitFor(const std::string& css, int timeoutMs);
  void Click(const std::string& element);
  std::string Text(const std::string& element);
  std::string Attribute(const std::string& element, const std::string& name);
  bool Enabled(const std::string& element);
  // A PNG of the page into `pngFile`; false when none came.
  bool Screenshot(const std::string& pngFile);

 private:
  int port_ = 0;
  int driver_ = -1;
  std::string session_;
  std::string failure_;
};

// The window size of every session (screenshots have this size).
inline constexpr const char* kWindowSize = "--window-size=900,640";

// The browser and driver this machine has: false (with their paths in
// `missing`) when either is not installed.
bool BrowserInstalled(std::string& missing);

// One HTTP/1.1 exchange with the driver (JSON in and out).
Json::Value Exchange(int port, const std::string& method, const std::string& path,
                     const Json::Value& body = Json::Value());

}  // namespace webdriver
