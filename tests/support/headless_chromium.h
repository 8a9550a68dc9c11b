// A real browser for end-to-end tests: headless Chromium driven through
// chromedriver's WebDriver interface (its JSON exchanged with curl). The
// driver and the browser end with the object.
#pragma once

#include <json/json.h>
#include <sys/types.h>

#include <string>

class HeadlessChromium {
 public:
  HeadlessChromium() = default;
  ~HeadlessChromium();
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  // True when /usr/bin/chromium and /usr/bin/chromedriver are there.
  static bool Available();
  // Starts the driver and a browser session with its profile in
  // `profileDir`; false, with the driver's output in `why`, when it failed.
  bool Start(const std::string& profileDir, std::string& why);

  void Go(const std::string& url);
  // The first element a CSS selector finds, "" when none (yet).
  std::string Find(const std::string& css);
  // Waits up to `timeoutMs` for an element, "" when none came.
  std::string WaitFor(const std::string& css, int timeoutMs);
  void Click(const std::string& element);
  std::string Text(const std::string& element);
  bool Enabled(const std::string& element);
  // A PNG of the page.
  bool Screenshot(const std::string& pngFile);

 private:
  Json::Value Call(const std::string& method, const std::string& path,
                   const Json::Value& body = Json::Value());

  pid_t driver_ = -1;
  int port_ = 0;
  std::string session_;
  std::string log_;
};
