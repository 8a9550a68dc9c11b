// Sessions, logins and PINs. Who is logged in is the token core's secure
// state of the key's application, shared by every session of the module;
// the PIN rules (retries, lock, lengths) are the token's too.
#include <set>

#include "platform/skf/skf.h"

#include "sim/ukey/pkcs11/codes.h"
#include "sim/ukey/pkcs11/internal.h"
#include "sim/ukey/pkcs11/vendor.h"
#include "sim/ukey/token/pin_rules.h"

namespace ukey::p11 {
namespace {

// The user is logged out when the last session of the key closes.
void LogoutIfLast(const Session& closed) {
  // Runs after the closed session has left State. Any remaining session on the slot from the same
  // insertion keeps the login, while sessions from an earlier insertion do not.
  State& s = State::Get();
  {
    std::lock_guard<std::mutex> g(s.mutex);
    for (const auto& other : s.SessionsOf(closed.slot))
      if (other->app.device().Insertion() == closed.app.device().Insertion()) return;
  }
  closed.app.Logout();
}

// A single read-only session on the slot is enough for Login to refuse an SO login.
bool ReadOnlySessionOf(CK_SLOT_ID slot) {
  State& s = State::Get();
  std::lock_guard<std::mutex> g(s.mutex);
  for (const auto& other : s.SessionsOf(slot))
    if (!other->rw) return true;
  return false;
}

}  // namespace

// The session is found under the global lock, which is released before the session's own lock is
// taken, so a busy session never holds up lookups. b.session and b.lock are already set when the
// liveness check fails, which lets FindObjectsFinal still end a search on a removed key.
CK_RV Bind(CK_SESSION_HANDLE h, Bound& b) {
  {
    State& s = State::Get();
    std::lock_guard<std::mutex> g(s.mutex);
    b.session = s.FindSession(h);
  }
  if (!b.session) return CKR_SESSION_HANDLE_INVALID;
  b.lock = std::unique_lock<std::mutex>(b.session->mutex);
  if (uint32_t rc = b.session->app.Live(b.key, b.app)) return FromSar(rc);
  b.login = b.session->app.Login();
  return CKR_OK;
}

// Returns one shared container object per serial, insertion, application and name, so parsed
// private keys are reused across sessions.
std::shared_ptr<token::Container> SharedContainer(const token::Application& app,
                                                  const std::string& name) {
  State& s = State::Get();
  std::lock_guard<std::mutex> g(s.mutex);
  return s.ContainerFor(app, name);
}

CK_STATE SessionState(const Session& s, token::SecureState login) {
  // An SO login shows only in read-write sessions; a read-only session with the SO logged in
  // reports a public state.
  if (s.rw)
    return login.user ? CKS_RW_USER_FUNCTIONS
                      : login.admin ? CKS_RW_SO_FUNCTIONS : CKS_RW_PUBLIC_SESSION;
  return login.user ? CKS_RO_USER_FUNCTIONS : CKS_RO_PUBLIC_SESSION;
}

// A handle is valid only on the serial, insertion and application it was issued for, so handles
// fail after re-insertion. The object must still exist in the record, and a private key also needs
// a user login unless evenHidden is set.
CK_RV Resolve(const Bound& b, CK_OBJECT_HANDLE h, ObjectRef& out, bool evenHidden) {
  std::optional<ObjectId> id;
  {
    State& s = State::Get();
    std::lock_guard<std::mutex> g(s.mutex);
    id = s.ObjectOf(h);
  }
  const token::Device& dev = b.session->app.device();
  if (!id || id->serial != dev.Serial() || id->insertion != dev.Insertion() ||
      id->app != b.app->name)
    return CKR_OBJECT_HANDLE_INVALID;
  for (const auto& c : b.app->containers) {
    if (c.name != id->container) continue;
    if (!ObjectPresent(c, id->kind, id->sign)) return CKR_OBJECT_HANDLE_INVALID;
    if (id->kind == ObjectKind::kPrivateKey && !b.login.user && !evenHidden)
      return CKR_OBJECT_HANDLE_INVALID;
    out = {*id, &c};
    return CKR_OK;
  }
  return CKR_OBJECT_HANDLE_INVALID;
}

CK_RV OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_SESSION_HANDLE& out) {
  if (!(flags & CKF_SERIAL_SESSION)) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
  std::string serial;
  if (CK_RV rv = KeyOfSlot(slot, serial)) return rv;
  std::optional<token::Device> device;
  if (uint32_t rc = token::Device::Connect(Store(), serial, device))
    return rc == SAR_DEVICE_REMOVED ? CKR_TOKEN_NOT_PRESENT : FromSar(rc);
  std::shared_ptr<const store::Key> key;
  if (uint32_t rc = device->Live(key)) return FromSar(rc);
  // Only the key's first application is served. A read-only session is refused while the SO is
  // logged in, because the login is shared by all sessions.
  if (key->apps.empty()) return CKR_TOKEN_NOT_RECOGNIZED;
  token::Application app(*device, key->apps.front().name);
  bool rw = (flags & CKF_RW_SESSION) != 0;
  if (!rw && app.Login().admin) return CKR_SESSION_READ_WRITE_SO_EXISTS;
  State& s = State::Get();
  std::lock_guard<std::mutex> g(s.mutex);
  out = s.AddSession(slot, std::move(app), rw);
  return CKR_OK;
}

CK_RV CloseSession(CK_SESSION_HANDLE h) {
  std::shared_ptr<Session> closed;
  {
    State& s = State::Get();
    std::lock_guard<std::mutex> g(s.mutex);
    closed = s.RemoveSession(h);
  }
  if (!closed) return CKR_SESSION_HANDLE_INVALID;
  LogoutIfLast(*closed);
  return CKR_OK;
}

CK_RV CloseAllSessions(CK_SLOT_ID slot) {
  std::string serial;
  CK_RV rv = KeyOfSlot(slot, serial);
  // Sessions are still closed when the key has been pulled.
  if (rv != CKR_OK && rv != CKR_TOKEN_NOT_PRESENT) return rv;
  std::vector<std::shared_ptr<Session>> closed;
  {
    State& s = State::Get();
    std::lock_guard<std::mutex> g(s.mutex);
    closed = s.SessionsOf(slot);
    for (const auto& c : closed) s.RemoveSession(c->handle);
  }
  // Unlike CloseSession, this logs out without checking for other sessions.
  for (const auto& c : closed) c->app.Logout();
  return CKR_OK;
}

CK_RV GetSessionInfo(CK_SESSION_HANDLE h, CK_SESSION_INFO& info) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  info.slotID = b.session->slot;
  info.state = SessionState(*b.session, b.login);
  info.flags = CKF_SERIAL_SESSION | (b.session->rw ? CKF_RW_SESSION : 0);
  info.ulDeviceError = 0;
  return CKR_OK;
}

CK_RV Login(CK_SESSION_HANDLE h, CK_USER_TYPE user, const std::string& pin) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  // No key of this token asks for its PIN again before each use.
  if (user == CKU_CONTEXT_SPECIFIC) return CKR_OPERATION_NOT_INITIALIZED;
  if (user != CKU_USER && user != CKU_SO) return CKR_USER_TYPE_INVALID;
  if (pin.size() > token::kMaxPinArgument) return CKR_PIN_LEN_RANGE;
  // A login of either role blocks both. The same role gets ALREADY_LOGGED_IN, and the other role
  // gets ANOTHER_ALREADY_LOGGED_IN.
  if (b.login.user)
    return user == CKU_USER ? CKR_USER_ALREADY_LOGGED_IN : CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
  if (b.login.admin)
    return user == CKU_SO ? CKR_USER_ALREADY_LOGGED_IN : CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
  if (user == CKU_SO && ReadOnlySessionOf(b.session->slot)) return CKR_SESSION_READ_ONLY_EXISTS;
  token::PinKind kind = user == CKU_SO ? token::PinKind::kAdmin : token::PinKind::kUser;
  return FromSar(b.session->app.VerifyPin(kind, pin, nullptr));
}

CK_RV Logout(CK_SESSION_HANDLE h) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  if (!b.login.user && !b.login.admin) return CKR_USER_NOT_LOGGED_IN;
  b.session->app.Logout();
  return CKR_OK;
}

CK_RV InitPin(CK_SESSION_HANDLE h, const std::string& pin) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  // Requires an SO logged in on a read-write session; anything else is reported as not logged in.
  if (!b.session->rw || !b.login.admin) return CKR_USER_NOT_LOGGED_IN;
  if (pin.size() > token::kMaxPinArgument) return CKR_PIN_LEN_RANGE;
  return FromSar(b.session->app.InitUserPin(pin));
}

CK_RV SetPin(CK_SESSION_HANDLE h, const std::string& oldPin, const std::string& newPin) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  if (!b.session->rw) return CKR_SESSION_READ_ONLY;
  if (oldPin.size() > token::kMaxPinArgument || newPin.size() > token::kMaxPinArgument)
    return CKR_PIN_LEN_RANGE;
  // Without an SO login, the user PIN is the one changed, even from a public session.
  token::PinKind kind = b.login.admin ? token::PinKind::kAdmin : token::PinKind::kUser;
  CK_RV rv = FromSar(b.session->app.ChangePin(kind, oldPin, newPin, nullptr));
  // Changing a PIN in a public session leaves it public.
  if (!b.login.user && !b.login.admin) b.session->app.Logout();
  return rv;
}

}  // namespace ukey::p11
