// The authority's web service as the simulator plays it. Every request is
// recorded byte for byte and its form signature checked against the secret
// of its application key. A request is answered, in this order:
//   1. by a script set for its path (/__admin/answers), which wins;
//   2. by the authority's web pages under .../pages/ and the plain downloads
//      (update files, driver files), which carry no signature;
//   3. with the refusal of its signature (code 401) when that failed;
//   4. by the state machine, once the simulator holds a world (a scenario
//      given at start or state set through /__admin/): every call of the
//      service catalogue answered in its family from that state;
//   5. else with a plain success in the path's family (XML for ".xml"
//      paths, JSON otherwise), as a bare echo service.
// Faults set through /__admin/faults are then laid over the answer.
// README.md lists the admin calls.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/authority/calls.h"
#include "sim/authority/faults.h"
#include "sim/authority/form.h"
#include "sim/authority/http_server.h"
#include "sim/authority/issuing.h"
#include "sim/authority/script_book.h"
#include "sim/authority/signature.h"
#include "sim/authority/world.h"

namespace authority {

struct RecordedRequest {
  int index = 0;
  HttpRequest request;
  std::vector<FormEntry> form;
  SignatureVerdict verdict = SignatureVerdict::Missing;
  bool checked = false;
};

class AuthorityService {
 public:
  // `caFolder`: where the simulated CA keeps its roots and issuing CAs.
  explicit AuthorityService(const std::string& caFolder);

  void SetApp(const std::string& appKey, const std::string& appSecret);
  void SetVerify(bool on);
  // The port the server listens on, for the addresses put in answers.
  void SetPort(int port);
  // A scenario (README.md): the world's collections and optionally "apps"
  // and "verify". False with `error` and nothing changed on a bad one.
  bool LoadScenario(const Json::Value& scenario, std::string& error);

  HttpAnswer Handle(const HttpRequest& request);

  // The failure code of a refused signature, in the answer's `code`.
  static constexpr const char* kSignatureRefusedCode = "401";

 private:
  HttpAnswer HandleAdmin(const HttpRequest& request);
  HttpAnswer HandleService(const HttpRequest& request);
  HttpAnswer Answer(const HttpRequest& request, const std::vector<FormEntry>& form,
                    bool signatureOk, SignatureVerdict verdict);
  HttpAnswer HandlePage(const HttpRequest& request, const std::string& page);
  SignatureVerdict Verify(const std::vector<FormEntry>& form);
  std::string RequestsJson();
  std::string BaseUrl(const std::string& prefix) const;
  // The call entry whose path the request's path ends with (or holds, for
  // downloads); the text before it is the client's prefix.
  const CallEntry* Route(const std::string& path, std::string& prefix, std::string& rest) const;

  std::mutex mutex_;  // apps_, verify_, records_
  std::map<std::string, std::string> apps_;
  bool verify_ = true;
  std::vector<RecordedRequest> records_;
  size_t recordBytes_ = 0;  // what records_ holds, roughly
  ScriptBook scripts_;
  FaultBook faults_;

  std::mutex worldMutex_;  // world_, stateful_
  World world_;
  bool stateful_ = false;
  CertIssuer issuer_;
  std::vector<CallEntry> calls_;
  int port_ = 0;
};

}  // namespace authority
