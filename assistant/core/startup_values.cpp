/*
 * Holds start-up values in atomics that are set once and then read by any thread. It also hands
 * out build-time addresses, and test overrides read from environment variables with fixed
 * defaults.
 */
#include "assistant/core/startup_values.h"

#include <atomic>
#include <cstdlib>

#ifndef ORVA_SERVICE_PORTAL_URL
#define ORVA_SERVICE_PORTAL_URL "http://www.orvaca.example/service"
#endif
#ifndef ORVA_DEFAULT_SERVICE_URL
#define ORVA_DEFAULT_SERVICE_URL "http://127.0.0.1:8380/cams"
#endif

namespace {
// Written once during the main window's initialisation, before the threads
// that read them exist.
std::atomic<int> g_skin{2};
std::atomic<int> g_netFlag{-1};
}  // namespace

int SkinNumber() {
  return g_skin.load();
}
void SetSkinNumber(int skin) {
  g_skin.store(skin);
}

int ParseSkinNumber(std::string_view flag) {
  // Empty means the default 2; otherwise atoi takes the leading number: "3" gives 3, "3x" gives 3,
  // "x" gives 0.
  if (flag.empty()) return 2;
  std::string text(flag);
  return std::atoi(text.c_str());
}

int NetworkConnectedFlag() {
  return g_netFlag.load();
}
void SetNetworkConnectedFlag(int flag) {
  g_netFlag.store(flag);
}

const char* ServicePortalAddress() {
  return ORVA_SERVICE_PORTAL_URL;
}
const char* DefaultServiceAddress() {
  return ORVA_DEFAULT_SERVICE_URL;
}

std::string ServiceProgramName() {
  const char* name = std::getenv("ORVA_SOLVANE_EXE");
  // A variable that is set but empty counts as unset.
  return name && *name ? name : "Solvane.exe";
}

int UpdateCheckPeriodMs() {
  const char* period = std::getenv("ORVA_UPDATE_CHECK_PERIOD_MS");
  // Text that is unparsable, zero or negative falls back to the default: "abc" gives 0, so the
  // period is 30000.
  int ms = period && *period ? std::atoi(period) : 0;
  return ms > 0 ? ms : 30000;
}

int EnvironmentRepairDelayMs() {
  const char* delay = std::getenv("ORVA_ENV_REPAIR_DELAY_MS");
  int ms = delay && *delay ? std::atoi(delay) : 0;
  return ms > 0 ? ms : 5000;
}
