// The ports of the two listeners. Each is the first candidate on which
// nothing answers a loopback connection, so a second copy of the service
// moves to the next ports; 0 when every candidate is taken (the listener then
// binds a port the system chooses).
#pragma once

#include <vector>

class CPortPlan {
 public:
  // The process-wide plan, made by whichever listener asks first. The
  // candidates are 51660, 51661, 51662 (HTTPS) and 51559, 51560, 51561
  // (HTTP); scripted runs and tests may give their own lists in
  // ORVA_SOLVANE_HTTPS_PORTS and ORVA_SOLVANE_HTTP_PORTS ("p1,p2,p3").
  static CPortPlan& Instance();

  CPortPlan(const std::vector<int>& httpsCandidates, const std::vector<int>& httpCandidates);

  int HttpsPort() const { return httpsPort_; }
  int HttpPort() const { return httpPort_; }

  // The comma-separated port list in the environment variable `name`, or
  // `defaults` when it is unset or holds no valid port.
  static std::vector<int> Candidates(const char* name, const std::vector<int>& defaults);

  // Probes the candidates in order and returns the first free one, 0 if none.
  static int FirstFree(const std::vector<int>& candidates);

 private:
  int httpsPort_ = 0;
  int httpPort_ = 0;
};
