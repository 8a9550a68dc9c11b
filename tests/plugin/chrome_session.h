// Headless Chromium driven through chromedriver (Debian's chromium-driver),
// with a profile and a home folder of the test's own, so that the browser
// trusts exactly the authorities the test puts in that home's NSS database.
#pragma once

#include <json/json.h>

#include <string>

namespace solvane_test {

class ChromeSession {
 public:
  // Starts chromedriver and a session; `home` becomes the browser's home.
  explicit ChromeSession(const std::string& home);
  ~ChromeSession();
  ChromeSession(const ChromeSession&) = delete;
  ChromeSession& operator=(const ChromeSession&) = delete;

  static bool Available();
  bool ok() const { return !session_.empty(); }
  const std::string& error() const { return error_; }

  void Go(const std::string& url);
  // The element reference of the first match of a CSS selector, "" when none.
  std::string Find(const std::string& css);
  void Click(const std::string& element);
  std::string Attribute(const std::string& element, const std::string& name);
  std::string Text(const std::string& element);
  // Runs a script in the page with `args` as its arguments; its result.
  Json::Value Execute(const std::string& script, const Json::Value& args = Json::Value(Json::arrayValue));

 private:
  Json::Value Send(const std::string& method, const std::string& path,
                   const Json::Value& body = Json::Value());

  int driverPort_ = 0;
  int driverPid_ = -1;
  std::string session_;
  std::string error_;
};

}  // namespace solvane_test
