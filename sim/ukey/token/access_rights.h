// What each action on a key needs, the same whichever face (SKF, PKCS#11,
// CSP) asks for it: the user PIN for anything that makes, changes or uses
// private keys and for new containers and certificates; the administrator
// PIN to give the user a new PIN; device authentication for applications and
// the authentication key itself; nothing for listing and reading
// certificates and public keys. Files carry their own rights
// (SECURE_*_ACCOUNT).
//
// One action is asked for by one face only: Cryptoki keeps certificates as
// public objects, which a read-write session changes without a login (the
// renewal writes certificates that way), so the PKCS#11 face writes and
// removes certificates as kWritePublicObject, while the SKF and CSP faces
// import them as kWriteKeys.
//
// Results here and in the rest of the token are the SKF codes (SAR_*): the
// SKF face passes them on as they are, other faces translate them.
#pragma once

#include <cstdint>

#include "sim/ukey/token/secure_state.h"

namespace ukey::token {

enum class Action {
  kRead,                // list, read certificates, public keys and PIN information
  kChangeContainers,    // create or delete a container
  kWriteKeys,           // generate or import key pairs, import certificates
  kUsePrivateKey,       // sign, decrypt, unwrap a session key, agree on a key
  kChangeApplications,  // create or delete an application
  kChangeDevAuthKey,
  kInitUserPin,        // a new user PIN set by the administrator
  kWritePublicObject,  // a certificate written or removed as a public object
};

enum class Proof { kNone, kUserPin, kAdminPin, kDeviceAuthentication };

Proof ProofFor(Action action);

// SAR_OK when the proofs given admit `action`, else SAR_USER_NOT_LOGGED_IN.
uint32_t Admit(Action action, SecureState state, bool deviceAuthenticated);

// Rights of a file or of creating files: "never", "anyone", or any of user
// and administrator.
bool ValidRights(uint32_t rights);
// True when `rights` admit the current state.
bool RightsAllow(uint32_t rights, SecureState state);

}  // namespace ukey::token
