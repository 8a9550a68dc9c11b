/*
 * Decides whether a caller may act. Admit asks ProofFor which single proof an action needs and
 * checks the login state or device authentication against it. ValidRights and RightsAllow do the
 * same for the rights word carried by a file or by file creation.
 */
#include "sim/ukey/token/access_rights.h"

#include "platform/skf/skf.h"

namespace ukey::token {

Proof ProofFor(Action action) {
  switch (action) {
    case Action::kRead:
    case Action::kWritePublicObject:
      return Proof::kNone;
    case Action::kInitUserPin:
      return Proof::kAdminPin;
    case Action::kChangeContainers:
    case Action::kWriteKeys:
    case Action::kUsePrivateKey:
      return Proof::kUserPin;
    case Action::kChangeApplications:
    case Action::kChangeDevAuthKey:
      return Proof::kDeviceAuthentication;
  }
  // An Action value outside the enum falls through to the strictest proof.
  return Proof::kDeviceAuthentication;
}

uint32_t Admit(Action action, SecureState state, bool deviceAuthenticated) {
  switch (ProofFor(action)) {
    case Proof::kNone:
      return SAR_OK;
    case Proof::kUserPin:
      return state.user ? SAR_OK : SAR_USER_NOT_LOGGED_IN;
    case Proof::kAdminPin:
      return state.admin ? SAR_OK : SAR_USER_NOT_LOGGED_IN;
    case Proof::kDeviceAuthentication:
      return deviceAuthenticated ? SAR_OK : SAR_USER_NOT_LOGGED_IN;
  }
  // Any other Proof value is refused.
  return SAR_USER_NOT_LOGGED_IN;
}

bool ValidRights(uint32_t r) {
  // Never and anyone are accepted only as exact values; otherwise only the user and administrator
  // bits may be set, and zero passes too.
  return r == SECURE_NEVER_ACCOUNT || r == SECURE_ANYONE_ACCOUNT ||
         (r & ~(SECURE_USER_ACCOUNT | SECURE_ADM_ACCOUNT)) == 0;
}

bool RightsAllow(uint32_t rights, SecureState state) {
  // Either bit is enough, so user plus administrator admits whichever is logged in; a rights word
  // of zero admits nobody.
  if (rights == SECURE_ANYONE_ACCOUNT) return true;
  if ((rights & SECURE_USER_ACCOUNT) && state.user) return true;
  if ((rights & SECURE_ADM_ACCOUNT) && state.admin) return true;
  return false;
}

}  // namespace ukey::token
