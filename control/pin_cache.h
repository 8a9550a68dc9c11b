// The control's PIN cache: the PIN of a device entry kept for a while in
// "devpwd.dat" on the first drive that takes the probe file, scrambled, with
// the time of the last successful selection; the process-wide list of
// entries already confirmed; the clean-up when a device goes away.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qelmor {

inline constexpr const char* kTimeOutSection = "TimeOut";
inline constexpr const char* kTimeOutKey = "timeout";
inline constexpr const char* kDeviceNameSection = "DeviceName";
inline constexpr const char* kDefaultTimeOut = "1800";

// The host path of the cache file ("c:\devpwd.dat", else "d:\devpwd.dat"),
// probed afresh on every call; empty when neither drive takes the probe.
std::string FindCacheFile();

// The scrambled form of a stored value (Base64 of the value enciphered with
// the fixed key and vector), and back; nullopt for text that is none.
std::string Scramble(const std::string& text);
std::optional<std::string> Unscramble(const std::string& text);

// Stores `pin` for `entry` unless a PIN is stored for it already, and
// renews the entry's time. A PIN the device has just accepted (`verified`)
// replaces a stored one: a stored PIN that differs from it is one the key
// no longer takes (its PIN was changed), and handing that out would spend
// the key's retries. 0, or -1 when there is no cache file.
int StorePin(const std::string& entry, const std::string& pin, bool verified = false);

// What the cache holds for an entry.
struct CachedPin {
  bool haveFile = false;
  std::optional<std::string> pin;   // unscrambled
  std::optional<int64_t> timeOut;   // seconds
  std::optional<int64_t> storedAt;  // seconds since 1970
};
CachedPin ReadCachedPin(const std::string& entry);

// Empties the cache file (when there is one).
void WipeCache();

// Process-wide: "<entry>=1" for every entry confirmed in this process.
std::vector<std::string>& ConfirmedList();
// Whether an item of the list contains `entry` and equals "<entry>=1"
// without regard to case.
bool IsConfirmed(const std::string& entry);
// Whether any item contains `entry`.
bool ListMentions(const std::string& entry);

// The clean-up on a device notice: every device of the last listing that
// no longer connects (through the SKF library that sees a device) loses
// the cached PINs of its entries in the cache file.
void CleanUpVanishedDevices();

// Held while the process-wide device lists change or are read: the
// clean-up runs on the notifying library's thread, beside the page's calls.
std::mutex& DeviceListMutex();

}  // namespace qelmor
