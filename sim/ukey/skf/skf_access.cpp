// Access control: device authentication and the application PINs. The rules
// (retries, lock, unblock, what a PIN opens) are the token's.
#include "sim/ukey/skf/arguments.h"
#include "sim/ukey/skf/guarded.h"
#include "sim/ukey/skf/handles.h"

using namespace ukey::skf;
using ukey::token::PinKind;

namespace {

// Only ADMIN_TYPE and USER_TYPE are accepted; every caller answers any other value with
// SAR_USER_TYPE_INVALID.
bool PinKindOf(ULONG type, PinKind& kind) {
  if (type != ADMIN_TYPE && type != USER_TYPE) return false;
  kind = type == ADMIN_TYPE ? PinKind::kAdmin : PinKind::kUser;
  return true;
}

}  // namespace

extern "C" {

ULONG DEVAPI SKF_ChangeDevAuthKey(DEVHANDLE hDev, BYTE* pbKeyValue, ULONG ulKeyLen) {
  return Guarded("SKF_ChangeDevAuthKey", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    // Whether the device is still live is checked before the arguments, so an unplugged key
    // answers with the device error even when the arguments are bad.
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    // Exactly 16 bytes are required, and only those 16 are copied into the new key.
    if (!pbKeyValue || ulKeyLen != 16) return SAR_INVALIDPARAMERR;
    return dev->device.ChangeAuthKey(dev->auth, Bytes(pbKeyValue, pbKeyValue + 16));
  });
}

// The host answers the last challenge of SKF_GenRandom (token/device_auth.h).
ULONG DEVAPI SKF_DevAuth(DEVHANDLE hDev, BYTE* pbAuthData, ULONG ulLen) {
  return Guarded("SKF_DevAuth", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    // dev->auth belongs to this handle's object, so the answer has to come on the same device
    // handle that holds the challenge. Answers of 8 or 16 bytes are accepted.
    if (!pbAuthData || (ulLen != 8 && ulLen != 16)) return SAR_INVALIDPARAMERR;
    return dev->auth.Answer(key->devAuthKey, pbAuthData, ulLen);
  });
}

ULONG DEVAPI SKF_ChangePIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szOldPin,
                           LPSTR szNewPin, ULONG* pulRetryCount) {
  return Guarded("SKF_ChangePIN", [&]() -> ULONG {
    // Only the handle is looked up here; unlike SKF_GetPINInfo, no key snapshot is taken before
    // calling into the application.
    auto app = Find<AppObject>(hApplication, Kind::kApp);
    if (!app) return SAR_INVALIDHANDLEERR;
    PinKind kind;
    // The checks run in order: handle, then PIN type, then strings. So a bad type with null PINs
    // answers SAR_USER_TYPE_INVALID.
    if (!PinKindOf(ulPINType, kind)) return SAR_USER_TYPE_INVALID;
    std::string oldPin, newPin;
    // Null or overlong PINs are refused before the application ever sees them.
    if (!ArgString(szOldPin, ukey::token::kMaxPinArgument, oldPin) ||
        !ArgString(szNewPin, ukey::token::kMaxPinArgument, newPin))
      return SAR_INVALIDPARAMERR;
    return app->app.ChangePin(kind, oldPin, newPin, pulRetryCount);
  });
}

ULONG DEVAPI SKF_GetPINInfo(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulMaxRetryCount,
                            ULONG* pulRemainRetryCount, BOOL* pbDefaultPin) {
  return Guarded("SKF_GetPINInfo", [&]() -> ULONG {
    std::shared_ptr<AppObject> app;
    std::shared_ptr<const Key> key;
    const ukey::store::Application* a = nullptr;
    // Unlike the PIN calls, this one needs the key's record, which WithApp returns as a snapshot.
    if (ULONG rc = WithApp(hApplication, app, key, a)) return rc;
    PinKind kind;
    if (!PinKindOf(ulPINType, kind)) return SAR_USER_TYPE_INVALID;
    // All three outputs are required, even if the caller wants only one of them.
    if (!pulMaxRetryCount || !pulRemainRetryCount || !pbDefaultPin) return SAR_INVALIDPARAMERR;
    // The status is read from the snapshot record, not from this handle's object.
    ukey::token::PinStatus status = ukey::token::Application::StatusOf(*a, kind);
    *pulMaxRetryCount = status.maxRetries;
    *pulRemainRetryCount = status.remaining;
    *pbDefaultPin = status.isDefault ? TRUE : FALSE;
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                           ULONG* pulRetryCount) {
  return Guarded("SKF_VerifyPIN", [&]() -> ULONG {
    auto app = Find<AppObject>(hApplication, Kind::kApp);
    if (!app) return SAR_INVALIDHANDLEERR;
    PinKind kind;
    if (!PinKindOf(ulPINType, kind)) return SAR_USER_TYPE_INVALID;
    std::string pin;
    if (!ArgString(szPIN, ukey::token::kMaxPinArgument, pin)) return SAR_INVALIDPARAMERR;
    // pulRetryCount is passed on as given, null included.
    return app->app.VerifyPin(kind, pin, pulRetryCount);
  });
}

ULONG DEVAPI SKF_UnblockPIN(HAPPLICATION hApplication, LPSTR szAdminPIN, LPSTR szNewUserPIN,
                            ULONG* pulRetryCount) {
  return Guarded("SKF_UnblockPIN", [&]() -> ULONG {
    auto app = Find<AppObject>(hApplication, Kind::kApp);
    if (!app) return SAR_INVALIDHANDLEERR;
    std::string adminPin, newPin;
    if (!ArgString(szAdminPIN, ukey::token::kMaxPinArgument, adminPin) ||
        !ArgString(szNewUserPIN, ukey::token::kMaxPinArgument, newPin))
      return SAR_INVALIDPARAMERR;
    // Unblocking takes no PIN type: the admin PIN authorises the call and the user PIN is
    // replaced.
    return app->app.UnblockPin(adminPin, newPin, pulRetryCount);
  });
}

ULONG DEVAPI SKF_ClearSecureState(HAPPLICATION hApplication) {
  return Guarded("SKF_ClearSecureState", [&]() -> ULONG {
    auto app = Find<AppObject>(hApplication, Kind::kApp);
    if (!app) return SAR_INVALIDHANDLEERR;
    // Any valid handle gets SAR_OK, whether or not anyone was logged in.
    app->app.Logout();
    return SAR_OK;
  });
}

}  // extern "C"
