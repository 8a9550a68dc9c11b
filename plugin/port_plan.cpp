/*
 * Picks the HTTPS and HTTP ports once per process. Candidates reads each list from the environment
 * or falls back to the built-in one, and FirstFree probes that list on loopback. The constructor
 * keeps both results for HttpsPort and HttpPort. A port that changes state after that first probe
 * goes unnoticed.
 */
#include "plugin/port_plan.h"

#include <cstdlib>
#include <string>

#include "platform/sockets/sockets.h"
#include "plugin/plugin_log.h"

CPortPlan& CPortPlan::Instance() {
  // Built on first use and never deleted, so the probes run only once and the plan is still
  // reachable while static objects are destroyed.
  static CPortPlan* plan =
      new CPortPlan(Candidates("ORVA_SOLVANE_HTTPS_PORTS", {51660, 51661, 51662}),
                    Candidates("ORVA_SOLVANE_HTTP_PORTS", {51559, 51560, 51561}));
  return *plan;
}

CPortPlan::CPortPlan(const std::vector<int>& httpsCandidates,
                     const std::vector<int>& httpCandidates)
    : httpsPort_(FirstFree(httpsCandidates)), httpPort_(FirstFree(httpCandidates)) {}

std::vector<int> CPortPlan::Candidates(const char* name, const std::vector<int>& defaults) {
  const char* value = std::getenv(name);
  if (!value) return defaults;
  std::vector<int> ports;
  std::string text(value);
  size_t start = 0;
  // `<=` lets a trailing comma yield one last empty item, which is then skipped. For example,
  // "51000,80x,, 52000," keeps 51000 and 52000 (strtol skips the leading space) and drops "80x"
  // and the empty items.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    char* end = nullptr;
    long port = std::strtol(item.c_str(), &end, 10);
    if (!item.empty() && end && *end == '\0' && port > 0 && port <= 65535)
      ports.push_back(static_cast<int>(port));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return ports.empty() ? defaults : ports;
}

int CPortPlan::FirstFree(const std::vector<int>& candidates) {
  for (int port : candidates) {
    switch (platform::sockets::ProbeLoopbackPort(port)) {
      case platform::sockets::ProbeResult::kTaken:
        continue;
      case platform::sockets::ProbeResult::kFree:
        // The probe's connection failed, which is what makes the port usable.
        CPluginLog(kPluginLogError, "failed to open the port:%d", port);
        return port;
      case platform::sockets::ProbeResult::kNoSocket:
        CPluginLog(kPluginLogError, "socket is invalid.");
        return port;
    }
  }
  return 0;
}
