/*
 * Works on one application, found by name in the device's record. Live finds it in a read-only
 * snapshot and Modify finds it in the locked copy that Device::Modify saves. The PIN methods
 * change the stored PIN through Modify and then record the outcome in the login state. That state
 * is kept apart from the record by GetSecureState and SetSecureState, under the serial, the
 * insertion and the application name.
 */
#include "sim/ukey/token/application.h"

#include "platform/skf/skf.h"

namespace ukey::token {

Application::Application(Device device, std::string name)
    : device_(std::move(device)), name_(std::move(name)) {}

uint32_t Application::Live(std::shared_ptr<const Key>& key, const store::Application*& app) const {
  // The device's own error, such as a missing key, comes first, so SAR_APPLICATION_NOT_EXISTS is
  // given only for a key that is present.
  if (uint32_t rc = device_.Live(key)) return rc;
  app = key->FindApp(name_);
  return app ? SAR_OK : SAR_APPLICATION_NOT_EXISTS;
}

uint32_t Application::Modify(
    const std::function<uint32_t(Key&, store::Application&, bool&)>& fn) const {
  // A missing application returns nonzero without setting saveAnyway, so nothing is saved.
  // saveAnyway is passed through so CheckPin can save a spent retry even when it fails.
  return device_.Modify([&](Key& k, bool& saveAnyway) -> uint32_t {
    store::Application* a = k.FindApp(name_);
    if (!a) return SAR_APPLICATION_NOT_EXISTS;
    return fn(k, *a, saveAnyway);
  });
}

SecureState Application::Login() const {
  // The key includes the application name, so each application of a key has its own login flags.
  return GetSecureState(device_.Serial(), device_.Insertion(), name_);
}

uint32_t Application::Admit(Action action) const {
  // Device authentication is passed as false, so an action that needs it is always refused here.
  return token::Admit(action, Login(), false);
}

uint32_t Application::VerifyPin(PinKind kind, const std::string& pin, uint32_t* retries) const {
  uint32_t rc = SAR_FAIL;
  // A right PIN whose retries are all left changes nothing on the key: it is
  // checked on the record as it is, and nothing is written. Everything else
  // (a wrong PIN spends a retry, a right one restores them) takes the lock.
  std::shared_ptr<const Key> key;
  const store::Application* app = nullptr;
  bool unchanged = false;
  if (Live(key, app) == SAR_OK) {
    const store::Pin& p = kind == PinKind::kAdmin ? app->admin : app->user;
    // With 10 retries as the maximum, a right PIN with 10 left skips the lock; with 9 left it goes
    // through Modify, so CheckPin can save the restored count.
    unchanged = !p.Locked() && p.remaining == p.maxRetries && p.Matches(pin);
    if (unchanged) {
      if (retries) *retries = p.remaining;
      rc = SAR_OK;
    }
  }
  // When Live failed, Modify repeats the lookup and gives its error code.
  if (!unchanged)
    rc = Modify([&](Key&, store::Application& a, bool& saveAnyway) -> uint32_t {
      return CheckPin(kind == PinKind::kAdmin ? a.admin : a.user, pin, saveAnyway, retries);
    });
  // Any failure, including a missing key, logs this kind out; the other kind keeps its flag.
  SecureState s = Login();
  (kind == PinKind::kAdmin ? s.admin : s.user) = rc == SAR_OK;
  SetSecureState(device_.Serial(), device_.Insertion(), name_, s);
  return rc;
}

uint32_t Application::ChangePin(PinKind kind, const std::string& oldPin, const std::string& newPin,
                                uint32_t* retries) const {
  // The new PIN is checked before the lock, so a bad length spends no retry of the old PIN.
  if (!ValidNewPin(newPin)) return SAR_PIN_LEN_RANGE;
  uint32_t rc = Modify([&](Key&, store::Application& a, bool& saveAnyway) -> uint32_t {
    store::Pin& p = kind == PinKind::kAdmin ? a.admin : a.user;
    if (uint32_t r = CheckPin(p, oldPin, saveAnyway, retries)) return r;
    p.Set(newPin, false);
    return SAR_OK;
  });
  // Unlike VerifyPin, a failure here leaves the login state as it was.
  if (rc == SAR_OK) {
    SecureState s = Login();
    (kind == PinKind::kAdmin ? s.admin : s.user) = true;
    SetSecureState(device_.Serial(), device_.Insertion(), name_, s);
  }
  return rc;
}

uint32_t Application::UnblockPin(const std::string& adminPin, const std::string& newUserPin,
                                 uint32_t* retries) const {
  if (!ValidNewPin(newUserPin)) return SAR_PIN_LEN_RANGE;
  // The login state is not touched; a wrong administrator PIN still spends one of its retries
  // through saveAnyway.
  return Modify([&](Key&, store::Application& a, bool& saveAnyway) -> uint32_t {
    if (uint32_t r = CheckPin(a.admin, adminPin, saveAnyway, retries)) return r;
    a.user.Set(newUserPin, false);
    // Restoring the count after Set makes a user PIN that ran out of retries usable again.
    a.user.remaining = a.user.maxRetries;
    return SAR_OK;
  });
}

uint32_t Application::InitUserPin(const std::string& newUserPin) const {
  // Uses the login state read before the lock; a caller who is not logged in gets that error even
  // for a bad PIN length.
  if (uint32_t rc = Admit(Action::kInitUserPin)) return rc;
  if (!ValidNewPin(newUserPin)) return SAR_PIN_LEN_RANGE;
  return Modify([&](Key&, store::Application& a, bool&) -> uint32_t {
    a.user.Set(newUserPin, false);
    a.user.remaining = a.user.maxRetries;
    return SAR_OK;
  });
}

PinStatus Application::StatusOf(const store::Application& app, PinKind kind) {
  const store::Pin& p = kind == PinKind::kAdmin ? app.admin : app.user;
  return {p.maxRetries, p.remaining, p.isDefault};
}

void Application::Logout() const {
  // Clears both the user and the administrator flag of this application.
  SetSecureState(device_.Serial(), device_.Insertion(), name_, SecureState{});
}

}  // namespace ukey::token
