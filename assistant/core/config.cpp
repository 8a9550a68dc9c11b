/*
 * Reads and writes settings in profile files under the install folder's "config" folder, and in
 * the one file at a fixed host path. Paths under the config folder come from a single accessor
 * that is built on first use and then only read. The "Setting" readers turn an empty result into
 * the key's default from kConfigTable. A key counts as empty both when it is absent and when it is
 * written empty. Defaults are matched on file, section and key without regard to ASCII case.
 */
#include "assistant/core/config.h"

#include <cctype>
#include <mutex>

#include "assistant/core/config_table.h"
#include "assistant/core/diag_log.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

// Lengths must agree before any character is compared; then each byte is lowered, so "APPINFO"
// matches "appinfo" but "APPKEY" never matches "APPKEY2".
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The process-wide accessor: made once, under a lock, on first use. It holds
// only the config folder, so any thread may use it afterwards.
class CConfigAccessor {
 public:
  // call_once makes concurrent first callers wait for a single construction. The instance is never
  // deleted, so it is still usable during static destruction.
  static const CConfigAccessor& Instance() {
    static std::once_flag once;
    static CConfigAccessor* instance = nullptr;
    std::call_once(once, [] { instance = new CConfigAccessor(); });
    return *instance;
  }

  std::string PathOf(std::string_view file) const {
    return platform::paths::Join(folder_, std::string(file));
  }

 private:
  // The folder is computed once, so a later change of InstallDir's result is not seen by this
  // process.
  CConfigAccessor() : folder_(platform::paths::Join(InstallDir(), "config")) {}
  std::string folder_;
};

// A linear scan in table order where the first match wins; a key with no table entry has the empty
// text as its default.
std::string Fallback(std::string_view file, std::string_view section, std::string_view key) {
  for (const ConfigKey& k : kConfigTable)
    if (SameName(k.file, file) && SameName(k.section, section) && SameName(k.key, key))
      return std::string(k.fallback);
  return {};
}

}  // namespace

std::string InstallDir() { return platform::paths::InstallDir(); }

std::string ReadConfigValue(std::string_view file, std::string_view section, std::string_view key) {
  // An absent key reads as "", and the value is cut at kConfigReadMax bytes.
  return platform::profile::ReadString(CConfigAccessor::Instance().PathOf(file), section, key, "",
                                       kConfigReadMax);
}

bool WriteConfigValue(std::string_view file, std::string_view section, std::string_view key,
                      std::string_view value) {
  std::string path = CConfigAccessor::Instance().PathOf(file);
  // Only the part up to the last '/' is created as folders, so that the write below has a parent
  // folder to go into.
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) platform::paths::MakeDirs(path.substr(0, slash));
  // A failed write is logged with code -1 and does not change the result, which stays true.
  if (!platform::profile::WriteString(path, section, key, value))
    LogError("WriteConfigValue " + std::string(file) + " [" + std::string(section) + "] " +
                 std::string(key),
             -1);
  return true;
}

std::string ReadFixedConfigValue(std::string_view section, std::string_view key) {
  // The fixed path is a Windows path and goes through HostPath before the read.
  return platform::profile::ReadString(platform::paths::HostPath(kFixedConfigPath), section, key,
                                       "", kConfigReadMax);
}

std::string ConfigDefault(std::string_view file, std::string_view section, std::string_view key) {
  return Fallback(file, section, key);
}

std::string ReadConfigSetting(std::string_view file, std::string_view section,
                              std::string_view key) {
  std::string v = ReadConfigValue(file, section, key);
  // Example: an empty "[skin] flag" read through ReadFixedConfigSetting yields its table default
  // "2".
  return v.empty() ? Fallback(file, section, key) : v;
}

std::string ReadFixedConfigSetting(std::string_view section, std::string_view key) {
  std::string v = ReadFixedConfigValue(section, key);
  // kFixedConfigFile is the table's name for the fixed-path file, so its defaults are found under
  // that name and not under "config.ini".
  return v.empty() ? Fallback(kFixedConfigFile, section, key) : v;
}
