#include "assistant/keys/reformat_key.h"

#include <mutex>

namespace {

std::mutex g_mutex;
const FormatLibrary* g_library = nullptr;

}  // namespace

void SetFormatLibrary(const FormatLibrary* library) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_library = library;
}

int ReformatKey(const std::string& applicationName) {
  const FormatLibrary* library;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    library = g_library;
  }
  if (!library || !library->countKeys || !library->formatAndCreateApplication)
    return kReformatNoLibrary;
  // Formatting must never hit a key the holder did not mean.
  if (library->countKeys() > 1) return kReformatSeveralKeys;
  return library->formatAndCreateApplication(applicationName);
}
