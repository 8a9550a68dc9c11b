// Runs the authority simulator as a child process for a test and talks to
// its admin endpoint. The talking is done over plain sockets here, so that a
// test of the suite's HTTP code never relies on that same code.
#pragma once

#include <json/json.h>

#include <map>
#include <string>
#include <vector>

namespace simtest {

struct Reply {
  int status = 0;  // 0 when no status line came back
  std::string head;
  std::string body;
};

// One HTTP/1.0 exchange with 127.0.0.1:`port`, the request given whole.
Reply Exchange(int port, const std::string& rawRequest);
// A request built from its parts (Content-Length added when there is a body).
Reply Call(int port, const std::string& method, const std::string& target,
           const std::string& body = {});

class AuthoritySim {
 public:
  // Starts ORVA_BIN_DIR/authority-sim with `args` and waits for its port.
  explicit AuthoritySim(std::vector<std::string> args = {});
  ~AuthoritySim();
  AuthoritySim(const AuthoritySim&) = delete;
  AuthoritySim& operator=(const AuthoritySim&) = delete;

  bool Running() const { return port_ > 0; }
  int Port() const { return port_; }
  std::string BaseUrl() const;  // "http://127.0.0.1:<port>"

  bool SetApp(const std::string& key, const std::string& secret);
  bool SetVerify(bool on);
  bool Script(const Json::Value& answer);
  bool Reset();
  // A scenario (or part of one) merged into the simulator's world.
  bool LoadScenario(const Json::Value& scenario);
  // POST /__admin/<what> with `body`; the whole reply.
  Reply PostAdmin(const std::string& what, const Json::Value& body);
  // GET /__admin/state: the world and what the client did.
  Json::Value State();
  Json::Value Requests();
  // The recorded requests whose path ends with `path`, each as its fields
  // decoded from GBK, in the order they came.
  std::vector<std::map<std::string, std::string>> Sent(const std::string& path);
  // The exact bytes of recorded request `index` ("raw") or its body ("body").
  std::string Recorded(int index, const std::string& part = "raw");

 private:
  bool Admin(const std::string& what, const Json::Value& body);

  int pid_ = -1;
  int port_ = 0;
};

// Bytes from Base64 (the admin endpoint's transport for raw bytes).
std::string FromBase64(const std::string& text);
std::string Md5HexForTest(const std::string& bytes);

}  // namespace simtest
