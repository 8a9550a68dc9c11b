// Containers and their certificates.
#include <openssl/x509.h>

#include "sim/ukey/skf/session.h"

using namespace ukey::skf;
using ukey::store::Application;

namespace {
constexpr size_t kMaxContainers = 16;
constexpr size_t kMaxContainerName = 64;
constexpr size_t kMaxCert = 16384;

bool UserLoggedIn(const App& app) {
  return GetSecureState(app.serial, app.insertion, app.name).user;
}
}  // namespace

extern "C" {

ULONG DEVAPI SKF_CreateContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                                 HCONTAINER* phContainer) {
  return Guarded("SKF_CreateContainer", [&]() -> ULONG {
    auto app = Find<App>(hApplication, Kind::kApp);
    if (!app) return SAR_INVALIDHANDLEERR;
    std::string name;
    if (!phContainer || !ArgString(szContainerName, kMaxContainerName, name) || name.empty())
      return SAR_INVALIDPARAMERR;
    if (!UserLoggedIn(*app)) return SAR_USER_NOT_LOGGED_IN;
    ULONG rc = ModifyApp(*app, [&](Key& k, Application& a, bool&) -> ULONG {
      if (a.FindContainer(name)) return SAR_FILE_ALREADY_EXIST;
      if (a.containers.size() >= kMaxContainers) return SAR_REACH_MAX_CONTAINER_COUNT;
      ukey::store::Container c;
      c.name = name;
      a.containers.push_back(std::move(c));
      return k.FreeSpace() == 0 ? SAR_NO_ROOM : SAR_OK;
    });
    if (rc) return rc;
    auto c = std::make_shared<Container>();
    c->serial = app->serial;
    c->insertion = app->insertion;
    c->app = app->name;
    c->name = name;
    *phContainer = AddHandle(c);
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_DeleteContainer(HAPPLICATION hApplication, LPSTR szContainerName) {
  return Guarded("SKF_DeleteContainer", [&]() -> ULONG {
    auto app = Find<App>(hApplication, Kind::kApp);
    if (!app) return SAR_INVALIDHANDLEERR;
    std::string name;
    if (!ArgString(szContainerName, kMaxContainerName, name)) return SAR_INVALIDPARAMERR;
    if (!UserLoggedIn(*app)) return SAR_USER_NOT_LOGGED_IN;
    return ModifyApp(*app, [&](Key&, Application& a, bool&) -> ULONG {
      size_t before = a.containers.size();
      std::erase_if(a.containers, [&](const ukey::store::Container& c) { return c.name == name; });
      return a.containers.size() == before ? SAR_FILE_NOT_EXIST : SAR_OK;
    });
  });
}

ULONG DEVAPI SKF_OpenContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                               HCONTAINER* phContainer) {
  return Guarded("SKF_OpenContainer", [&]() -> ULONG {
    std::shared_ptr<App> app;
    std::shared_ptr<const Key> key;
    const Application* a = nullptr;
    if (ULONG rc = WithApp(hApplication, app, key, a)) return rc;
    std::string name;
    if (!phContainer || !ArgString(szContainerName, kMaxContainerName, name))
      return SAR_INVALIDPARAMERR;
    bool found = false;
    for (const auto& c : a->containers) found = found || c.name == name;
    if (!found) return SAR_FILE_NOT_EXIST;
    auto c = std::make_shared<Container>();
    c->serial = app->serial;
    c->insertion = app->insertion;
    c->app = app->name;
    c->name = name;
    *phContainer = AddHandle(c);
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
    std::shared_ptr<App> app;
    std::shared_ptr<const Key> key;
    const Application* a = nullptr;
    if (ULONG rc = WithApp(hApplication, app, key, a)) return rc;
    std::vector<std::string> names;
    for (const auto& c : a->containers) names.push_back(c.name);
    Bytes list = names.empty() ? Bytes(1, 0) : NameList(names);
    return PutBytes(list, reinterpret_cast<BYTE*>(szContainerName), pulSize);
  });
}

ULONG DEVAPI SKF_GetContainerType(HCONTAINER hContainer, ULONG* pulContainerType) {
  return Guarded("SKF_GetContainerType", [&]() -> ULONG {
    std::shared_ptr<Container> c;
    std::shared_ptr<const Key> key;
    const ukey::store::Container* rec = nullptr;
    if (ULONG rc = WithContainer(hContainer, c, key, rec)) return rc;
    if (!pulContainerType) return SAR_INVALIDPARAMERR;
    *pulContainerType = static_cast<ULONG>(rec->type);
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_ImportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbCert,
                                   ULONG ulCertLen) {
  return Guarded("SKF_ImportCertificate", [&]() -> ULONG {
    auto c = Find<Container>(hContainer, Kind::kContainer);
    if (!c) return SAR_INVALIDHANDLEERR;
    if (!pbCert || ulCertLen == 0) return SAR_INVALIDPARAMERR;
    if (ulCertLen > kMaxCert) return SAR_INDATALENERR;
    // Only a well-formed X.509 certificate, and nothing after it.
    const unsigned char* p = pbCert;
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(ulCertLen));
    bool whole = x && p == pbCert + ulCertLen;
    X509_free(x);
    if (!whole) return SAR_INDATAERR;
    if (!GetSecureState(c->serial, c->insertion, c->app).user) return SAR_USER_NOT_LOGGED_IN;
    Bytes der(pbCert, pbCert + ulCertLen);
    return ModifyContainer(*c, [&](Key& k, ukey::store::Container& rec) -> ULONG {
      (bSignFlag ? rec.signCert : rec.encCert) = der;
      return k.FreeSpace() == 0 ? SAR_NO_ROOM : SAR_OK;
    });
  });
}

ULONG DEVAPI SKF_ExportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbCert,
                                   ULONG* pulCertLen) {
  return Guarded("SKF_ExportCertificate", [&]() -> ULONG {
    std::shared_ptr<Container> c;
    std::shared_ptr<const Key> key;
    const ukey::store::Container* rec = nullptr;
    if (ULONG rc = WithContainer(hContainer, c, key, rec)) return rc;
    if (!pulCertLen) return SAR_INVALIDPARAMERR;
    const Bytes& der = bSignFlag ? rec->signCert : rec->encCert;
    if (der.empty()) return SAR_CERTNOTFOUNTERR;
    return PutBytes(der, pbCert, pulCertLen);
  });
}

}  // extern "C"
