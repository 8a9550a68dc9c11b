// Containers and their certificates.
#include "sim/ukey/skf/arguments.h"
#include "sim/ukey/skf/guarded.h"
#include "sim/ukey/skf/handles.h"

using namespace ukey::skf;
using ukey::token::Application;
using ukey::token::Container;

namespace {
constexpr size_t kMaxContainerName = 64;

// Each create or open returns a new ContainerObject bound to the application and the name, so two
// opens of one container give two handles.
HCONTAINER OpenHandle(const AppObject& app, const std::string& name) {
  return AddHandle(std::make_shared<ContainerObject>(app.app, name));
}
}  // namespace

extern "C" {

ULONG DEVAPI SKF_CreateContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                                 HCONTAINER* phContainer) {
  return Guarded("SKF_CreateContainer", [&]() -> ULONG {
    // Find only resolves the handle; whether a container may be created is left to
    // CreateContainer's return code.
    auto app = Find<AppObject>(hApplication, Kind::kApp);
    if (!app) return SAR_INVALIDHANDLEERR;
    std::string name;
    // An empty name is refused here explicitly, in addition to the 64-byte length limit.
    if (!phContainer || !ArgString(szContainerName, kMaxContainerName, name) || name.empty())
      return SAR_INVALIDPARAMERR;
    if (ULONG rc = app->app.CreateContainer(name)) return rc;
    *phContainer = OpenHandle(*app, name);
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_DeleteContainer(HAPPLICATION hApplication, LPSTR szContainerName) {
  return Guarded("SKF_DeleteContainer", [&]() -> ULONG {
    auto app = Find<AppObject>(hApplication, Kind::kApp);
    if (!app) return SAR_INVALIDHANDLEERR;
    std::string name;
    if (!ArgString(szContainerName, kMaxContainerName, name)) return SAR_INVALIDPARAMERR;
    // The name is passed on as given, and a missing container is reported by DeleteContainer's
    // return code.
    return app->app.DeleteContainer(name);
  });
}

ULONG DEVAPI SKF_OpenContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                               HCONTAINER* phContainer) {
  return Guarded("SKF_OpenContainer", [&]() -> ULONG {
    std::shared_ptr<AppObject> app;
    std::shared_ptr<const Key> key;
    const ukey::store::Application* a = nullptr;
    // WithApp resolves the handle and also yields the stored application record `a`, which
    // FindContainer and ContainerNames read.
    if (ULONG rc = WithApp(hApplication, app, key, a)) return rc;
    std::string name;
    if (!phContainer || !ArgString(szContainerName, kMaxContainerName, name))
      return SAR_INVALIDPARAMERR;
    // FindContainer returns nonzero when the name is not in the record. That code is returned and
    // no handle is opened.
    if (ULONG rc = Application::FindContainer(*a, name)) return rc;
    *phContainer = OpenHandle(*app, name);
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_CloseContainer(HCONTAINER hContainer) {
  return Guarded("SKF_CloseContainer", [&]() -> ULONG {
    return RemoveHandle(hContainer, Kind::kContainer) ? SAR_OK : SAR_INVALIDHANDLEERR;
  });
}

ULONG DEVAPI SKF_EnumContainer(HAPPLICATION hApplication, LPSTR szContainerName, ULONG* pulSize) {
  return Guarded("SKF_EnumContainer", [&]() -> ULONG {
    std::shared_ptr<AppObject> app;
    std::shared_ptr<const Key> key;
    const ukey::store::Application* a = nullptr;
    if (ULONG rc = WithApp(hApplication, app, key, a)) return rc;
    return PutBytes(NameList(Application::ContainerNames(*a)),
                    reinterpret_cast<BYTE*>(szContainerName), pulSize);
  });
}

ULONG DEVAPI SKF_GetContainerType(HCONTAINER hContainer, ULONG* pulContainerType) {
  return Guarded("SKF_GetContainerType", [&]() -> ULONG {
    std::shared_ptr<ContainerObject> c;
    ukey::token::ContainerView view;
    if (ULONG rc = WithContainer(hContainer, c, view)) return rc;
    if (!pulContainerType) return SAR_INVALIDPARAMERR;
    *pulContainerType = static_cast<ULONG>(view.record->type);
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_ImportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbCert,
                                   ULONG ulCertLen) {
  return Guarded("SKF_ImportCertificate", [&]() -> ULONG {
    auto c = Find<ContainerObject>(hContainer, Kind::kContainer);
    if (!c) return SAR_INVALIDHANDLEERR;
    // A null or empty certificate is refused before the container is touched.
    if (!pbCert || ulCertLen == 0) return SAR_INVALIDPARAMERR;
    // Any nonzero BOOL counts as true for bSignFlag, not only TRUE.
    return c->container.ImportCertificate(bSignFlag != FALSE, pbCert, ulCertLen);
  });
}

ULONG DEVAPI SKF_ExportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbCert,
                                   ULONG* pulCertLen) {
  return Guarded("SKF_ExportCertificate", [&]() -> ULONG {
    std::shared_ptr<ContainerObject> c;
    ukey::token::ContainerView view;
    if (ULONG rc = WithContainer(hContainer, c, view)) return rc;
    if (!pulCertLen) return SAR_INVALIDPARAMERR;
    const Bytes* der = nullptr;
    // A nonzero code from Certificate is returned before `der` is dereferenced, so PutBytes runs
    // only with a certificate. A null pbCert is passed on to PutBytes as given.
    if (ULONG rc = Container::Certificate(view, bSignFlag != FALSE, der)) return rc;
    return PutBytes(*der, pbCert, pulCertLen);
  });
}

}  // extern "C"
