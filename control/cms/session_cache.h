// Logins kept across calls. A control call proves a device login (the SKF
// login with the certificate it read, the PKCS#11 login) and leaves the key
// modules initialised with their sessions and keys; the next calls with the
// same device and the same PIN take them from here instead of logging in
// afresh. Everything is dropped, and the key modules finished (which closes
// their sessions), when a key is plugged or pulled (the platform's device
// notifications, read at the start of each look-up, so a change made
// before a call is always seen by it), when a call on a key fails, or on
// Drop. PINs are kept only as salted digests.
#pragma once

#include <string>

#include "control/cms/skf_login.h"

namespace cms {

class SessionCache {
 public:
  static SessionCache& Process();

  // The SKF login of `application` with `pin` for a certificate of `kind`.
  bool FindSkf(const std::string& application, const std::string& pin, int kind,
               SkfLoginResult& out);
  void KeepSkf(const std::string& application, const std::string& pin, int kind,
               const SkfLoginResult& result);
  // The PKCS#11 login with `pin`.
  bool P11LoggedIn(const std::string& pin);
  void KeepP11(const std::string& pin);

  // Forgets every login and finishes the key modules.
  void Drop();
  // A key was plugged or pulled (any thread): the next look-up drops all.
  static void NoteDeviceChange();

 private:
  SessionCache();
  struct State;
  State& state_;
};

}  // namespace cms
