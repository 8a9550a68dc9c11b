// Applications: created and deleted only after device authentication.
#include "sim/ukey/skf/session.h"

using namespace ukey::skf;

namespace {
constexpr size_t kMaxApps = 8;
constexpr size_t kMaxPin = 64;

HAPPLICATION OpenHandle(const Device& dev, const std::string& name) {
  auto app = std::make_shared<App>();
  app->serial = dev.serial;
  app->insertion = dev.insertion;
  app->name = name;
  return AddHandle(app);
}
}  // namespace

extern "C" {

ULONG DEVAPI SKF_CreateApplication(DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin,
                                   DWORD dwAdminPinRetryCount, LPSTR szUserPin,
                                   DWORD dwUserPinRetryCount, DWORD dwCreateFileRights,
                                   HAPPLICATION* phApplication) {
  return Guarded("SKF_CreateApplication", [&]() -> ULONG {
    std::shared_ptr<Device> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    std::string name, adminPin, userPin;
    if (!phApplication || !ArgString(szAppName, 64, name) ||
        !ArgString(szAdminPin, kMaxPin, adminPin) || !ArgString(szUserPin, kMaxPin, userPin))
      return SAR_INVALIDPARAMERR;
    if (!ukey::store::ValidName(name)) return SAR_APPLICATION_NAME_INVALID;
    if (adminPin.size() < 6 || adminPin.size() > 16 || userPin.size() < 6 || userPin.size() > 16)
      return SAR_PIN_LEN_RANGE;
    if (dwAdminPinRetryCount < 1 || dwAdminPinRetryCount > 255 || dwUserPinRetryCount < 1 ||
        dwUserPinRetryCount > 255)
      return SAR_INVALIDPARAMERR;
    if (!dev->authenticated) return SAR_USER_NOT_LOGGED_IN;
    ULONG rc = Store().Modify(dev->serial, [&](Key& k, bool&) -> ULONG {
      if (!k.present || k.insertions != dev->insertion) return SAR_DEVICE_REMOVED;
      if (k.FindApp(name)) return SAR_APPLICATION_EXISTS;
      if (k.apps.size() >= kMaxApps) return SAR_NO_ROOM;
      ukey::store::Application a;
      a.name = name;
      a.admin.Set(adminPin, true);
      a.admin.maxRetries = a.admin.remaining = dwAdminPinRetryCount;
      a.user.Set(userPin, true);
      a.user.maxRetries = a.user.remaining = dwUserPinRetryCount;
      a.createFileRights = dwCreateFileRights;
      k.apps.push_back(std::move(a));
      return k.FreeSpace() == 0 ? SAR_NO_ROOM : SAR_OK;
    });
    if (rc) return rc;
    *phApplication = OpenHandle(*dev, name);
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_EnumApplication(DEVHANDLE hDev, LPSTR szAppName, ULONG* pulSize) {
  return Guarded("SKF_EnumApplication", [&]() -> ULONG {
    std::shared_ptr<Device> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    std::vector<std::string> names;
    for (const auto& a : key->apps) names.push_back(a.name);
    Bytes list = names.empty() ? Bytes(1, 0) : NameList(names);
    return PutBytes(list, reinterpret_cast<BYTE*>(szAppName), pulSize);
  });
}

ULONG DEVAPI SKF_DeleteApplication(DEVHANDLE hDev, LPSTR szAppName) {
  return Guarded("SKF_DeleteApplication", [&]() -> ULONG {
    std::shared_ptr<Device> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    std::string name;
    if (!ArgString(szAppName, 64, name)) return SAR_INVALIDPARAMERR;
    if (!dev->authenticated) return SAR_USER_NOT_LOGGED_IN;
    ULONG rc = Store().Modify(dev->serial, [&](Key& k, bool&) -> ULONG {
      if (!k.present || k.insertions != dev->insertion) return SAR_DEVICE_REMOVED;
      size_t before = k.apps.size();
      std::erase_if(k.apps, [&](const ukey::store::Application& a) { return a.name == name; });
      return k.apps.size() == before ? SAR_APPLICATION_NOT_EXISTS : SAR_OK;
    });
    if (rc == SAR_OK) SetSecureState(dev->serial, dev->insertion, name, SecureState{});
    return rc;
  });
}

ULONG DEVAPI SKF_OpenApplication(DEVHANDLE hDev, LPSTR szAppName, HAPPLICATION* phApplication) {
  return Guarded("SKF_OpenApplication", [&]() -> ULONG {
    std::shared_ptr<Device> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    std::string name;
    if (!phApplication || !ArgString(szAppName, 64, name)) return SAR_INVALIDPARAMERR;
    if (!key->FindApp(name)) return SAR_APPLICATION_NOT_EXISTS;
    *phApplication = OpenHandle(*dev, name);
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_CloseApplication(HAPPLICATION hApplication) {
  return Guarded("SKF_CloseApplication", [&]() -> ULONG {
    return RemoveHandle(hApplication, Kind::kApp) ? SAR_OK : SAR_INVALIDHANDLEERR;
  });
}

}  // extern "C"
