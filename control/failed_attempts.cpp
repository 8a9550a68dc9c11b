/*
 * Records failed PIN attempts in a per-day profile file in the temporary folder, one section per
 * device entry. The PIN itself is not written. Instead, an HMAC-SHA-256 of it is stored, keyed
 * with a 32-byte secret kept in the file AttemptSecretFile names and made on first use. Each
 * record rewrites the entry's fingerprint, keeps or restarts the start of its time window, and
 * adds the error text with an MD5 of the fingerprint under a numbered key.
 */
#include "control/failed_attempts.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace qelmor {

namespace {

// kWindow is stored and compared as text; the window test itself uses kWindowSeconds.
constexpr const char* kWindow = "28800";
constexpr int64_t kWindowSeconds = 28801;

// Produces lowercase hex, two characters per byte: {0x0f, 0xa0} gives "0fa0".
std::string Hex(const unsigned char* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(platform::clock::Now().time_since_epoch())
      .count();
}

// An existing secret is used only when it is exactly 32 bytes. Otherwise a new one replaces it,
// which changes every later fingerprint. The file is read back after the commit, so the returned
// secret is the one on disk.
bool Secret(std::string& secret) {
  std::string file = AttemptSecretFile();
  if (platform::files::ReadFile(file, secret) && secret.size() == 32) return true;
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  platform::paths::MakeDirs(platform::paths::OrvaRoot());
  // Made beside and renamed into place: a reader sees all of it or none.
  platform::files::FileReplacement replacement(file, 0600);
  if (!replacement.IsOpen() ||
      !replacement.Write(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes)) ||
      !replacement.Commit())
    return false;
  return platform::files::ReadFile(file, secret) && secret.size() == 32;
}

}  // namespace

std::string AttemptSecretFile() {
  return platform::paths::Join(platform::paths::OrvaRoot(), "qelmor_attempts.key");
}

std::string FailedAttemptFile() {
  return platform::paths::TempFolder() +
         platform::clock::FormatLocal(platform::clock::Now(), "QelmorLog%Y%m%d.ini");
}

// The result is empty when no secret can be had, and the stored PassWord is then empty too.
std::string PinFingerprint(const std::string& pin) {
  std::string secret;
  if (!Secret(secret)) return {};
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
            reinterpret_cast<const unsigned char*>(pin.data()), pin.size(), mac, &size))
    return {};
  return Hex(mac, size);
}

void RecordFailedAttempt(const std::string& entry, const std::string& pin,
                         const std::string& errorText) {
  std::string file = FailedAttemptFile();
  // Created empty and readable by its owner only when missing.
  if (!platform::paths::FileExists(file) && !platform::files::AppendToFile(file, "")) return;
  std::string section = "TELU:" + entry;
  std::string password = PinFingerprint(pin);
  platform::profile::WriteString(file, section, "PassWord", password);

  int64_t now = NowSeconds();
  // A PwdValide value other than kWindow marks a section that is not yet set up, so a new window
  // starts at now.
  if (platform::profile::ReadString(file, section, "PwdValide") != kWindow) {
    platform::profile::WriteString(file, section, "PwdValide", kWindow);
    platform::profile::WriteString(file, section, "FirstTime", std::to_string(now));
  } else {
    std::string first = platform::profile::ReadString(file, section, "FirstTime");
    char* end = nullptr;
    long long began = first.empty() ? 0 : std::strtoll(first.c_str(), &end, 10);
    // The window restarts when FirstTime is missing, not wholly a number, or at least
    // kWindowSeconds old. With began = 1000, now = 1000 + kWindowSeconds restarts it, and one
    // second earlier does not.
    bool inWindow = !first.empty() && end && *end == '\0' && now - began < kWindowSeconds;
    if (!inWindow) platform::profile::WriteString(file, section, "FirstTime", std::to_string(now));
  }

  // The entry's key: ten draws from a generator seeded with the time, the
  // last one used.
  std::minstd_rand draw(static_cast<unsigned>(now));
  std::uniform_int_distribution<int> range(1, 100000);
  int key = 0;
  // The seed is the current second, so two failures in the same second draw the same key, and the
  // later write replaces the earlier one.
  for (int i = 0; i < 10; ++i) key = range(draw);
  // The digest is taken of the UTF-8 "PassWord" value, at most 64 bytes.
  std::string digestInput = password.substr(0, 64);
  unsigned char md5[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // The MD5 is appended as 32 hex characters after the error text.
  EVP_Digest(digestInput.data(), digestInput.size(), md5, &size, EVP_md5(), nullptr);
  platform::profile::WriteString(file, section, std::to_string(key), errorText + Hex(md5, size));
}

}  // namespace qelmor
