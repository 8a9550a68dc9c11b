/*
 * Keeps one process-wide version number behind a mutex. The first reader parses the registry's
 * version text and caches it. SetPlatformVersion replaces the value and marks it known, so the
 * registry is not read afterwards.
 */
#include "assistant/core/platform_version.h"

#include <charconv>
#include <mutex>

#include "platform/registry/system_version.h"

namespace {

std::mutex g_mutex;
bool g_known = false;
double g_version = 0;

}  // namespace

// Read without regard to the locale, which may write decimals otherwise.
double ParsePlatformVersion(const std::string& text) {
  double v = 0;
  // from_chars stops at the first character that cannot continue the number ("6.1.7601" gives
  // 6.1). On failure v stays 0.
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

double PlatformVersion() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_known) {
    g_version = ParsePlatformVersion(platform::registry::SystemVersionText());
    g_known = true;
  }
  return g_version;
}

void SetPlatformVersion(double version) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_version = version;
  g_known = true;
}
