/*
 * Keeps SKF and PKCS#11 logins for the whole process in one function-local static cache, the SKF
 * ones keyed by application, salted PIN digest and kind. Every look-up first checks for device
 * changes, from the platform probe or from the counter bumped by NoteDeviceChange, and drops
 * everything before searching, so no entry survives a plug or pull. The Keep calls store without
 * that check.
 */
#include "control/cms/session_cache.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <map>
#include <memory>
#include <tuple>

#include "control/cms/key_modules.h"
#include "platform/devices/change_probe.h"

namespace cms {

namespace {

// Bumped by NoteDeviceChange from any thread; each look-up compares it with State::seenChanges.
std::atomic<unsigned> g_deviceChanges{0};

}  // namespace

struct SessionCache::State {
  unsigned char salt[16] = {};
  std::map<std::tuple<std::string, std::string, int>, SkfLoginResult> skf;
  std::string p11Pin;  // digest; empty: no PKCS#11 login kept
  unsigned seenChanges = 0;
  // The device notifications, opened at the first look-up.
  platform::devices::ChangeProbe devices;

  // The PIN as kept: SHA-256 of the process's random salt and the PIN.
  std::string Digest(const std::string& pin) const {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
              EVP_DigestUpdate(ctx, salt, sizeof(salt)) == 1 &&
              EVP_DigestUpdate(ctx, pin.data(), pin.size()) == 1 &&
              EVP_DigestFinal_ex(ctx, md, &n) == 1;
    EVP_MD_CTX_free(ctx);
    // A failed digest is the empty string, which P11LoggedIn never accepts as a kept login.
    return ok ? std::string(reinterpret_cast<char*>(md), n) : std::string();
  }

  // True when a key was plugged or pulled since the last look.
  bool Changed() {
    bool changed = devices.Changed();
    unsigned now = g_deviceChanges.load();
    if (now != seenChanges) {
      seenChanges = now;
      changed = true;
    }
    return changed;
  }
};

SessionCache& SessionCache::Process() {
  static SessionCache cache;
  return cache;
}

SessionCache::SessionCache() : state_(*new State()) {
  // The salt is fresh per process, so the same PIN digests differently in another process.
  RAND_bytes(state_.salt, sizeof(state_.salt));
  // Starting from the current count means changes noted before the cache existed trigger no drop.
  state_.seenChanges = g_deviceChanges.load();
}

void SessionCache::NoteDeviceChange() {
  ++g_deviceChanges;
}

void SessionCache::Drop() {
  state_.skf.clear();
  state_.p11Pin.clear();
  ReleaseKeyModules();
}

bool SessionCache::FindSkf(const std::string& application, const std::string& pin, int kind,
                           SkfLoginResult& out) {
  state_.devices.Open();
  // Dropping before the find means an entry kept before a plug or pull is never returned.
  if (state_.Changed()) Drop();
  auto at = state_.skf.find({application, state_.Digest(pin), kind});
  if (at == state_.skf.end()) return false;
  out = at->second;
  return true;
}

void SessionCache::KeepSkf(const std::string& application, const std::string& pin, int kind,
                           const SkfLoginResult& result) {
  state_.skf[{application, state_.Digest(pin), kind}] = result;
}

bool SessionCache::P11LoggedIn(const std::string& pin) {
  state_.devices.Open();
  if (state_.Changed()) Drop();
  return !state_.p11Pin.empty() && state_.p11Pin == state_.Digest(pin);
}

void SessionCache::KeepP11(const std::string& pin) {
  state_.p11Pin = state_.Digest(pin);
}

}  // namespace cms
