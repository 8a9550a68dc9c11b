/*
 * Holds the provider marker in one process-wide atomic, initially -1.
 */
#include "assistant/keys/provider_marker.h"

#include <atomic>

namespace {
std::atomic<int> g_marker{-1};
}

int ProviderMarker() {
  return g_marker.load();
}

void SetProviderMarker(int marker) {
  g_marker.store(marker);
}
