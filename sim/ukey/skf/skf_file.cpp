// Files of an application, with their read and write rights.
#include "sim/ukey/skf/session.h"

using namespace ukey::skf;
using ukey::store::Application;

namespace {
constexpr size_t kMaxFiles = 64;
constexpr ULONG kMaxFileSize = 1u << 20;

bool ValidRights(ULONG r) {
  return r == SECURE_NEVER_ACCOUNT || r == SECURE_ANYONE_ACCOUNT ||
         (r & ~(SECURE_USER_ACCOUNT | SECURE_ADM_ACCOUNT)) == 0;
}
}  // namespace

extern "C" {

ULONG DEVAPI SKF_CreateFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulFileSize,
                            ULONG ulReadRights, ULONG ulWriteRights) {
  return Guarded("SKF_CreateFile", [&]() -> ULONG {
    auto app = Find<App>(hApplication, Kind::kApp);
    if (!app) return SAR_INVALIDHANDLEERR;
    std::string name;
    if (!ArgString(szFileName, 64, name)) return SAR_INVALIDPARAMERR;
    if (!ukey::store::ValidName(name)) return SAR_NAMELENERR;
    if (ulFileSize > kMaxFileSize || !ValidRights(ulReadRights) || !ValidRights(ulWriteRights))
      return SAR_INVALIDPARAMERR;
    SecureState state = GetSecureState(app->serial, app->insertion, app->name);
    return ModifyApp(*app, [&](Key& k, Application& a, bool&) -> ULONG {
      if (!RightsAllow(a.createFileRights, state)) return SAR_USER_NOT_LOGGED_IN;
      if (a.FindFile(name)) return SAR_FILE_ALREADY_EXIST;
      if (a.files.size() >= kMaxFiles || k.FreeSpace() < ulFileSize) return SAR_NO_ROOM;
      ukey::store::File f;
      f.name = name;
      f.size = ulFileSize;
      f.readRights = ulReadRights;
      f.writeRights = ulWriteRights;
      f.data.assign(ulFileSize, 0);
      a.files.push_back(std::move(f));
      return SAR_OK;
    });
  });
}

ULONG DEVAPI SKF_DeleteFile(HAPPLICATION hApplication, LPSTR szFileName) {
  return Guarded("SKF_DeleteFile", [&]() -> ULONG {
    auto app = Find<App>(hApplication, Kind::kApp);
    if (!app) return SAR_INVALIDHANDLEERR;
    std::string name;
    if (!ArgString(szFileName, 64, name)) return SAR_INVALIDPARAMERR;
    SecureState state = GetSecureState(app->serial, app->insertion, app->name);
    return ModifyApp(*app, [&](Key&, Application& a, bool&) -> ULONG {
      ukey::store::File* f = a.FindFile(name);
      if (!f) return SAR_FILE_NOT_EXIST;
      if (!RightsAllow(f->writeRights, state)) return SAR_USER_NOT_LOGGED_IN;
      std::erase_if(a.files, [&](const ukey::store::File& x) { return x.name == name; });
      return SAR_OK;
    });
  });
}

ULONG DEVAPI SKF_EnumFiles(HAPPLICATION hApplication, LPSTR szFileList, ULONG* pulSize) {
  return Guarded("SKF_EnumFiles", [&]() -> ULONG {
    std::shared_ptr<App> app;
    std::shared_ptr<const Key> key;
    const Application* a = nullptr;
    if (ULONG rc = WithApp(hApplication, app, key, a)) return rc;
    std::vector<std::string> names;
    for (const auto& f : a->files) names.push_back(f.name);
    Bytes list = names.empty() ? Bytes(1, 0) : NameList(names);
    return PutBytes(list, reinterpret_cast<BYTE*>(szFileList), pulSize);
  });
}

ULONG DEVAPI SKF_GetFileInfo(HAPPLICATION hApplication, LPSTR szFileName,
                             FILEATTRIBUTE* pFileInfo) {
  return Guarded("SKF_GetFileInfo", [&]() -> ULONG {
    std::shared_ptr<App> app;
    std::shared_ptr<const Key> key;
    const Application* a = nullptr;
    if (ULONG rc = WithApp(hApplication, app, key, a)) return rc;
    std::string name;
    if (!pFileInfo || !ArgString(szFileName, 64, name)) return SAR_INVALIDPARAMERR;
    for (const auto& f : a->files) {
      if (f.name != name) continue;
      FILEATTRIBUTE info{};
      std::memcpy(info.FileName, f.name.data(), std::min<size_t>(31, f.name.size()));
      info.FileSize = f.size;
      info.ReadRights = f.readRights;
      info.WriteRights = f.writeRights;
      *pFileInfo = info;
      return SAR_OK;
    }
    return SAR_FILE_NOT_EXIST;
  });
}

ULONG DEVAPI SKF_ReadFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, ULONG ulSize,
                          BYTE* pbOutData, ULONG* pulOutLen) {
  return Guarded("SKF_ReadFile", [&]() -> ULONG {
    std::shared_ptr<App> app;
    std::shared_ptr<const Key> key;
    const Application* a = nullptr;
    if (ULONG rc = WithApp(hApplication, app, key, a)) return rc;
    std::string name;
    if (!pulOutLen || !ArgString(szFileName, 64, name)) return SAR_INVALIDPARAMERR;
    for (const auto& f : a->files) {
      if (f.name != name) continue;
      if (!RightsAllow(f.readRights, GetSecureState(app->serial, app->insertion, app->name)))
        return SAR_USER_NOT_LOGGED_IN;
      if (ulOffset > f.size) return SAR_INDATALENERR;
      size_t n = std::min<size_t>(ulSize, f.size - ulOffset);
      Bytes part(f.data.begin() + ulOffset, f.data.begin() + static_cast<long>(ulOffset + n));
      return PutBytes(part, pbOutData, pulOutLen);
    }
    return SAR_FILE_NOT_EXIST;
  });
}

#ifndef SOFTSKF_WITHOUT_WRITEFILE
ULONG DEVAPI SKF_WriteFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset,
                           BYTE* pbData, ULONG ulSize) {
  return Guarded("SKF_WriteFile", [&]() -> ULONG {
    auto app = Find<App>(hApplication, Kind::kApp);
    if (!app) return SAR_INVALIDHANDLEERR;
    std::string name;
    if ((!pbData && ulSize) || !ArgString(szFileName, 64, name)) return SAR_INVALIDPARAMERR;
    SecureState state = GetSecureState(app->serial, app->insertion, app->name);
    return ModifyApp(*app, [&](Key&, Application& a, bool&) -> ULONG {
      ukey::store::File* f = a.FindFile(name);
      if (!f) return SAR_FILE_NOT_EXIST;
      if (!RightsAllow(f->writeRights, state)) return SAR_USER_NOT_LOGGED_IN;
      if (ulOffset > f->size || ulSize > f->size - ulOffset) return SAR_INDATALENERR;
      if (ulSize) std::memcpy(f->data.data() + ulOffset, pbData, ulSize);
      return SAR_OK;
    });
  });
}
#endif

}  // extern "C"
