// Applications: created and deleted only after device authentication.
#include "sim/ukey/skf/arguments.h"
#include "sim/ukey/skf/guarded.h"
#include "sim/ukey/skf/handles.h"

using namespace ukey::skf;

namespace {
constexpr size_t kMaxAppName = 64;

// Each call makes a new AppObject bound to the device and the name, so opening one application
// twice gives two separate handles.
HAPPLICATION OpenHandle(const DeviceObject& dev, const std::string& name) {
  return AddHandle(std::make_shared<AppObject>(ukey::token::Application(dev.device, name)));
}
}  // namespace

extern "C" {

ULONG DEVAPI SKF_CreateApplication(DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin,
                                   DWORD dwAdminPinRetryCount, LPSTR szUserPin,
                                   DWORD dwUserPinRetryCount, DWORD dwCreateFileRights,
                                   HAPPLICATION* phApplication) {
  return Guarded("SKF_CreateApplication", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    ukey::token::NewApplication spec;
    // The name is limited to kMaxAppName (64) bytes and each PIN to ukey::token::kMaxPinArgument.
    // A failing string or a null output pointer gives SAR_INVALIDPARAMERR before the device is
    // changed.
    if (!phApplication || !ArgString(szAppName, kMaxAppName, spec.name) ||
        !ArgString(szAdminPin, ukey::token::kMaxPinArgument, spec.adminPin) ||
        !ArgString(szUserPin, ukey::token::kMaxPinArgument, spec.userPin))
      return SAR_INVALIDPARAMERR;
    spec.adminRetries = dwAdminPinRetryCount;
    spec.userRetries = dwUserPinRetryCount;
    spec.createFileRights = dwCreateFileRights;
    // The device's auth state goes with the request, so the device decides whether this handle's
    // authentication allows creation. On failure no handle is opened.
    if (ULONG rc = dev->device.CreateApplication(dev->auth, spec)) return rc;
    *phApplication = OpenHandle(*dev, spec.name);
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_EnumApplication(DEVHANDLE hDev, LPSTR szAppName, ULONG* pulSize) {
  return Guarded("SKF_EnumApplication", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    std::vector<std::string> names;
    // Names come from the key snapshot that WithDevice returned. PutBytes writes the list through
    // szAppName and pulSize.
    for (const auto& a : key->apps) names.push_back(a.name);
    return PutBytes(NameList(names), reinterpret_cast<BYTE*>(szAppName), pulSize);
  });
}

ULONG DEVAPI SKF_DeleteApplication(DEVHANDLE hDev, LPSTR szAppName) {
  return Guarded("SKF_DeleteApplication", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    std::string name;
    if (!ArgString(szAppName, kMaxAppName, name)) return SAR_INVALIDPARAMERR;
    // Deletion, like creation, is decided by the device using this handle's auth state.
    return dev->device.DeleteApplication(dev->auth, name);
  });
}

ULONG DEVAPI SKF_OpenApplication(DEVHANDLE hDev, LPSTR szAppName, HAPPLICATION* phApplication) {
  return Guarded("SKF_OpenApplication", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    std::string name;
    if (!phApplication || !ArgString(szAppName, kMaxAppName, name)) return SAR_INVALIDPARAMERR;
    // Existence is checked against the key snapshot. A missing name fails with
    // SAR_APPLICATION_NOT_EXISTS and creates no handle.
    if (!key->FindApp(name)) return SAR_APPLICATION_NOT_EXISTS;
    *phApplication = OpenHandle(*dev, name);
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_CloseApplication(HAPPLICATION hApplication) {
  return Guarded("SKF_CloseApplication", [&]() -> ULONG {
    // RemoveHandle is given Kind::kApp, so it removes only an application handle. Any handle it
    // does not remove gives SAR_INVALIDHANDLEERR.
    return RemoveHandle(hApplication, Kind::kApp) ? SAR_OK : SAR_INVALIDHANDLEERR;
  });
}

}  // extern "C"
