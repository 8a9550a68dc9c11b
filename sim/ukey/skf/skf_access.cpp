// Access control: device authentication and the application PINs. A wrong
// PIN spends one retry (kept on the key, so every process sees it); at zero
// the PIN is locked until the administrator PIN unblocks it.
#include "sim/ukey/skf/session.h"

using namespace ukey::skf;

namespace {

constexpr size_t kMaxPin = 64;

bool ValidNewPin(const std::string& pin) {
  return pin.size() >= 6 && pin.size() <= 16;
}

// Checks `pin` against `p`, spending a retry when wrong.
ULONG CheckPin(ukey::store::Pin& p, const std::string& pin, bool& saveAnyway, ULONG* retries) {
  if (p.Locked()) {
    if (retries) *retries = 0;
    return SAR_PIN_LOCKED;
  }
  if (!p.Matches(pin)) {
    --p.remaining;
    saveAnyway = true;
    if (retries) *retries = p.remaining;
    return p.remaining == 0 ? SAR_PIN_LOCKED : SAR_PIN_INCORRECT;
  }
  if (p.remaining != p.maxRetries) saveAnyway = true;
  p.remaining = p.maxRetries;
  if (retries) *retries = p.remaining;
  return SAR_OK;
}

}  // namespace

extern "C" {

ULONG DEVAPI SKF_ChangeDevAuthKey(DEVHANDLE hDev, BYTE* pbKeyValue, ULONG ulKeyLen) {
  return Guarded("SKF_ChangeDevAuthKey", [&]() -> ULONG {
    std::shared_ptr<Device> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    if (!pbKeyValue || ulKeyLen != 16) return SAR_INVALIDPARAMERR;
    if (!dev->authenticated) return SAR_USER_NOT_LOGGED_IN;
    Bytes value(pbKeyValue, pbKeyValue + 16);
    return Store().Modify(dev->serial, [&](Key& k, bool&) -> ULONG {
      k.devAuthKey = value;
      return SAR_OK;
    });
  });
}

// The host proves it knows the device authentication key by encrypting the
// last random challenge (SKF_GenRandom, padded with zeros to 16 bytes) with
// SM4-ECB under it.
ULONG DEVAPI SKF_DevAuth(DEVHANDLE hDev, BYTE* pbAuthData, ULONG ulLen) {
  return Guarded("SKF_DevAuth", [&]() -> ULONG {
    std::shared_ptr<Device> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    if (!pbAuthData || (ulLen != 8 && ulLen != 16)) return SAR_INVALIDPARAMERR;
    std::lock_guard<std::mutex> g(dev->mutex);
    if (dev->lastRandom.empty()) return SAR_NOTINITIALIZEERR;
    Bytes block = dev->lastRandom;
    block.resize(16, 0);
    dev->lastRandom.clear();  // one answer per challenge
    Bytes expected;
    if (!ukey::crypto::Sm4EcbEncrypt(key->devAuthKey, block, expected)) return SAR_FAIL;
    expected.resize(ulLen);
    if (!ukey::crypto::SameBytes(expected, Bytes(pbAuthData, pbAuthData + ulLen))) {
      dev->authenticated = false;
      return SAR_FAIL;
    }
    dev->authenticated = true;
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_ChangePIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szOldPin,
                           LPSTR szNewPin, ULONG* pulRetryCount) {
  return Guarded("SKF_ChangePIN", [&]() -> ULONG {
    auto app = Find<App>(hApplication, Kind::kApp);
    if (!app) return SAR_INVALIDHANDLEERR;
    if (ulPINType != ADMIN_TYPE && ulPINType != USER_TYPE) return SAR_USER_TYPE_INVALID;
    std::string oldPin, newPin;
    if (!ArgString(szOldPin, kMaxPin, oldPin) || !ArgString(szNewPin, kMaxPin, newPin))
      return SAR_INVALIDPARAMERR;
    if (!ValidNewPin(newPin)) return SAR_PIN_LEN_RANGE;
    ULONG rc = ModifyApp(*app, [&](Key&, ukey::store::Application& a, bool& saveAnyway) -> ULONG {
      ukey::store::Pin& p = ulPINType == ADMIN_TYPE ? a.admin : a.user;
      if (ULONG r = CheckPin(p, oldPin, saveAnyway, pulRetryCount)) return r;
      p.Set(newPin, false);
      return SAR_OK;
    });
    if (rc == SAR_OK) {
      SecureState s = GetSecureState(app->serial, app->insertion, app->name);
      (ulPINType == ADMIN_TYPE ? s.admin : s.user) = true;
      SetSecureState(app->serial, app->insertion, app->name, s);
    }
    return rc;
  });
}

ULONG DEVAPI SKF_GetPINInfo(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulMaxRetryCount,
                            ULONG* pulRemainRetryCount, BOOL* pbDefaultPin) {
  return Guarded("SKF_GetPINInfo", [&]() -> ULONG {
    std::shared_ptr<App> app;
    std::shared_ptr<const Key> key;
    const ukey::store::Application* a = nullptr;
    if (ULONG rc = WithApp(hApplication, app, key, a)) return rc;
    if (ulPINType != ADMIN_TYPE && ulPINType != USER_TYPE) return SAR_USER_TYPE_INVALID;
    if (!pulMaxRetryCount || !pulRemainRetryCount || !pbDefaultPin) return SAR_INVALIDPARAMERR;
    const ukey::store::Pin& p = ulPINType == ADMIN_TYPE ? a->admin : a->user;
    *pulMaxRetryCount = p.maxRetries;
    *pulRemainRetryCount = p.remaining;
    *pbDefaultPin = p.isDefault ? TRUE : FALSE;
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                           ULONG* pulRetryCount) {
  return Guarded("SKF_VerifyPIN", [&]() -> ULONG {
    auto app = Find<App>(hApplication, Kind::kApp);
    if (!app) return SAR_INVALIDHANDLEERR;
    if (ulPINType != ADMIN_TYPE && ulPINType != USER_TYPE) return SAR_USER_TYPE_INVALID;
    std::string pin;
    if (!ArgString(szPIN, kMaxPin, pin)) return SAR_INVALIDPARAMERR;
    ULONG rc = ModifyApp(*app, [&](Key&, ukey::store::Application& a, bool& saveAnyway) -> ULONG {
      return CheckPin(ulPINType == ADMIN_TYPE ? a.admin : a.user, pin, saveAnyway, pulRetryCount);
    });
    SecureState s = GetSecureState(app->serial, app->insertion, app->name);
    (ulPINType == ADMIN_TYPE ? s.admin : s.user) = rc == SAR_OK;
    SetSecureState(app->serial, app->insertion, app->name, s);
    return rc;
  });
}

ULONG DEVAPI SKF_UnblockPIN(HAPPLICATION hApplication, LPSTR szAdminPIN, LPSTR szNewUserPIN,
                            ULONG* pulRetryCount) {
  return Guarded("SKF_UnblockPIN", [&]() -> ULONG {
    auto app = Find<App>(hApplication, Kind::kApp);
    if (!app) return SAR_INVALIDHANDLEERR;
    std::string adminPin, newPin;
    if (!ArgString(szAdminPIN, kMaxPin, adminPin) || !ArgString(szNewUserPIN, kMaxPin, newPin))
      return SAR_INVALIDPARAMERR;
    if (!ValidNewPin(newPin)) return SAR_PIN_LEN_RANGE;
    return ModifyApp(*app, [&](Key&, ukey::store::Application& a, bool& saveAnyway) -> ULONG {
      if (ULONG r = CheckPin(a.admin, adminPin, saveAnyway, pulRetryCount)) return r;
      a.user.Set(newPin, false);
      a.user.remaining = a.user.maxRetries;
      return SAR_OK;
    });
  });
}

ULONG DEVAPI SKF_ClearSecureState(HAPPLICATION hApplication) {
  return Guarded("SKF_ClearSecureState", [&]() -> ULONG {
    auto app = Find<App>(hApplication, Kind::kApp);
    if (!app) return SAR_INVALIDHANDLEERR;
    SetSecureState(app->serial, app->insertion, app->name, SecureState{});
    return SAR_OK;
  });
}

}  // extern "C"
