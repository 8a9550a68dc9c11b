#include "assistant/keys/reformat_key.h"

#include <mutex>

#include "platform/library.h"

namespace {

std::mutex g_mutex;
const FormatLibrary* g_library = nullptr;

// The format library installed with the key's middleware, bound on first
// use; null while none is installed (a later call looks again).
const FormatLibrary* InstalledFormatLibrary() {
  static FormatLibrary installed;
  static bool bound = false;
  if (bound) return &installed;
  platform::library::Handle handle = platform::library::Load(kFormatLibraryFile);
  if (!handle) return nullptr;
  auto count = reinterpret_cast<int (*)()>(platform::library::Symbol(handle, kFormatCountKeys));
  auto format = reinterpret_cast<int (*)(const char*)>(
      platform::library::Symbol(handle, kFormatCreateApplication));
  if (!count || !format) return nullptr;
  installed.countKeys = count;
  installed.formatAndCreateApplication = [format](const std::string& name) {
    return format(name.c_str());
  };
  bound = true;
  return &installed;
}

}  // namespace

void SetFormatLibrary(const FormatLibrary* library) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_library = library;
}

int ReformatKey(const std::string& applicationName) {
  const FormatLibrary* library;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    library = g_library ? g_library : InstalledFormatLibrary();
  }
  if (!library || !library->countKeys || !library->formatAndCreateApplication)
    return kReformatNoLibrary;
  // Formatting must never hit a key the holder did not mean.
  if (library->countKeys() > 1) return kReformatSeveralKeys;
  return library->formatAndCreateApplication(applicationName);
}
