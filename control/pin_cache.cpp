/*
 * Keeps entered PINs per device entry in an INI-style cache file on the first writable drive root.
 * The PIN and time-out values are AES-256-CBC encrypted under a fixed built-in key and Base64
 * encoded, and each entry's store time is kept as plain seconds. StorePin and ReadCachedPin each
 * locate the file afresh through FindCacheFile. WipeCache empties the file, and
 * CleanUpVanishedDevices removes the entries of devices that no longer connect. The confirmed list
 * and the device-list mutex are process-wide statics shared by every control in the process.
 */
#include "control/pin_cache.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "control/cms/skf_device.h"
#include "control/devices/ukey_list.h"
#include "platform/clock.h"
#include "platform/crypt/base64.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace qelmor {

namespace {

// The scrambling's fixed key and vector text.
const unsigned char kKey[32] = {0x3a, 0x91, 0x5c, 0x07, 0xe2, 0x48, 0xbd, 0x16, 0x6f, 0xa4, 0x23,
                                0xd9, 0x80, 0x5e, 0xc1, 0x7b, 0x14, 0xf8, 0x62, 0x9d, 0x35, 0xaa,
                                0x0e, 0xc7, 0x59, 0x2b, 0xe6, 0x71, 0x98, 0x4d, 0xb3, 0x0c};
const char kVectorText[] = "mnopqrsmmnopqrsm789";

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

std::optional<std::string> Cipher(const std::string& in, bool encrypt) {
  const EVP_CIPHER* cipher = EVP_aes_256_cbc();
  unsigned char iv[EVP_MAX_IV_LENGTH] = {};
  // The IV is the first IV-length characters of kVectorText, so the text must hold at least that
  // many.
  std::copy_n(kVectorText, EVP_CIPHER_get_iv_length(cipher), iv);
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, kKey, iv, encrypt ? 1 : 0) != 1)
    return std::nullopt;
  // One extra block of room covers padding on encryption; a decrypted result is never longer than
  // its input.
  std::string out(in.size() + EVP_CIPHER_get_block_size(cipher), '\0');
  int n = 0, tail = 0;
  if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                       reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &tail) != 1)
    return std::nullopt;
  // n + tail is the real length: with the default padding, encrypting 5 bytes gives 16 and
  // encrypting 16 bytes gives 32.
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

std::optional<int64_t> Number(const std::string& text) {
  // At most 18 characters keeps v * 10 within int64. A lone "-" or any non-digit gives nullopt.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t v = 0;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  return text[0] == '-' ? -v : v;
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(platform::clock::Now().time_since_epoch())
      .count();
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string FindCacheFile() {
  // Drive c is tried before d. Writing the empty probe file tests that the root is writable, and
  // the probe is left in place; the cache file itself need not exist yet.
  for (char drive : {'c', 'd'}) {
    std::string root = platform::paths::DriveRoot(drive);
    if (!platform::paths::DirectoryExists(root)) continue;
    if (platform::files::ReplaceFile(platform::paths::Join(root, "temp123456.dat"), ""))
      return platform::paths::Join(root, "devpwd.dat");
  }
  // Empty when neither root is writable; callers treat an empty path as no cache.
  return {};
}

std::string Scramble(const std::string& text) {
  auto sealed = Cipher(text, true);
  // A failed encryption gives an empty string.
  return sealed ? platform::crypt::Base64Encode(*sealed) : std::string();
}

std::optional<std::string> Unscramble(const std::string& text) {
  auto bytes = platform::crypt::Base64Decode(text);
  if (!bytes) return std::nullopt;
  auto plain = Cipher(std::string(bytes->begin(), bytes->end()), false);
  if (!plain) return std::nullopt;
  // The value is the text up to its end.
  return plain->substr(0, plain->find('\0'));
}

namespace {
// The cache file exists readable by its owner only before anything is
// written into it (a new file gets those permissions; a replacement keeps
// them).
bool EnsurePrivate(const std::string& file) {
  // An existing file is kept as it is, with its permissions unchanged.
  if (platform::paths::FileExists(file)) return true;
  return platform::files::AppendToFile(file, "");
}
}  // namespace

int StorePin(const std::string& entry, const std::string& pin, bool verified) {
  std::string file = FindCacheFile();
  if (file.empty() || !EnsurePrivate(file)) return -1;
  // The time-out is written only when it is missing, so a value already present persists.
  if (platform::profile::ReadString(file, kTimeOutSection, kTimeOutKey).empty())
    platform::profile::WriteString(file, kTimeOutSection, kTimeOutKey, Scramble(kDefaultTimeOut));
  // An unverified PIN only fills an empty slot, while a verified one always replaces it; the time
  // stamp below is refreshed either way.
  if (verified || platform::profile::ReadString(file, kDeviceNameSection, entry).empty())
    platform::profile::WriteString(file, kDeviceNameSection, entry, Scramble(pin));
  platform::profile::WriteString(file, kDeviceNameSection, entry + "-time",
                                 std::to_string(NowSeconds()));
  // Returns -1 only when no cache file can be found or created.
  return 0;
}

CachedPin ReadCachedPin(const std::string& entry) {
  CachedPin cached;
  std::string file = FindCacheFile();
  // haveFile stays false when no drive root was writable, and every other field stays empty.
  if (file.empty()) return cached;
  cached.haveFile = true;
  std::string pin = platform::profile::ReadString(file, kDeviceNameSection, entry);
  if (!pin.empty()) cached.pin = Unscramble(pin);
  std::string timeOut = platform::profile::ReadString(file, kTimeOutSection, kTimeOutKey);
  if (!timeOut.empty())
    if (auto plain = Unscramble(timeOut)) cached.timeOut = Number(*plain);
  cached.storedAt =
      Number(platform::profile::ReadString(file, kDeviceNameSection, entry + "-time"));
  return cached;
}

void WipeCache() {
  std::string file = FindCacheFile();
  // The file is emptied rather than deleted, so the owner-only permissions EnsurePrivate relies on
  // survive.
  if (!file.empty() && platform::paths::FileExists(file)) platform::files::ReplaceFile(file, "");
}

std::vector<std::string>& ConfirmedList() {
  static std::vector<std::string> list;
  return list;
}

bool IsConfirmed(const std::string& entry) {
  std::string wanted = Lower(entry + "=1");
  // The substring test is case-sensitive, so an item counts only if it contains the entry as given
  // and equals "entry=1" ignoring case, for example "Dev1=1" for "Dev1".
  for (const std::string& item : ConfirmedList())
    if (item.find(entry) != std::string::npos && Lower(item) == wanted) return true;
  return false;
}

bool ListMentions(const std::string& entry) {
  // Any item containing the entry counts, whatever its value, for example "Dev1=0".
  for (const std::string& item : ConfirmedList())
    if (item.find(entry) != std::string::npos) return true;
  return false;
}

std::mutex& DeviceListMutex() {
  static std::mutex mutex;
  return mutex;
}

void CleanUpVanishedDevices() {
  std::string library = cms::ChooseSkfLibrary();
  std::string file = FindCacheFile();
  if (file.empty() || !platform::paths::FileExists(file)) return;
  std::vector<std::string> names, entries;
  {
    // The lists are copied under the mutex so that the slow device probes below run without
    // holding it.
    std::lock_guard<std::mutex> lock(DeviceListMutex());
    names = LastDeviceNames();
    entries = DeviceEntries();
  }
  for (const std::string& name : names) {
    bool present = false;
    // With no SKF library, every listed device counts as absent and its entries are removed.
    if (!library.empty()) {
      cms::CSkfDevice device(library);
      std::vector<std::string> applications;
      present = device.Load() && device.ConnectAndListApplications(name, applications) == 0;
    }
    if (present) continue;
    for (const std::string& entry : entries) {
      // Entries are matched by substring, so every entry containing the device name loses both its
      // PIN and its time key.
      if (entry.find(name) == std::string::npos) continue;
      platform::profile::DeleteKey(file, kDeviceNameSection, entry);
      platform::profile::DeleteKey(file, kDeviceNameSection, entry + "-time");
    }
  }
}

}  // namespace qelmor
