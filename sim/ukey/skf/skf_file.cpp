// Files of an application, with their read and write rights.
#include <cstring>

#include "sim/ukey/skf/arguments.h"
#include "sim/ukey/skf/guarded.h"
#include "sim/ukey/skf/handles.h"

using namespace ukey::skf;
using ukey::token::Application;

namespace {
// Longest file name ArgString accepts here. Every entry point that takes a name checks it against
// this limit and returns SAR_INVALIDPARAMERR when the check fails.
constexpr size_t kMaxFileName = 64;
}  // namespace

extern "C" {

// Resolves only the application handle, then leaves size, rights and duplicate-name handling to
// Application::CreateFile, whose return code is passed through.
ULONG DEVAPI SKF_CreateFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulFileSize,
                            ULONG ulReadRights, ULONG ulWriteRights) {
  return Guarded("SKF_CreateFile", [&]() -> ULONG {
    auto app = Find<AppObject>(hApplication, Kind::kApp);
    if (!app) return SAR_INVALIDHANDLEERR;
    std::string name;
    if (!ArgString(szFileName, kMaxFileName, name)) return SAR_INVALIDPARAMERR;
    return app->app.CreateFile(name, ulFileSize, ulReadRights, ulWriteRights);
  });
}

ULONG DEVAPI SKF_DeleteFile(HAPPLICATION hApplication, LPSTR szFileName) {
  return Guarded("SKF_DeleteFile", [&]() -> ULONG {
    auto app = Find<AppObject>(hApplication, Kind::kApp);
    if (!app) return SAR_INVALIDHANDLEERR;
    std::string name;
    if (!ArgString(szFileName, kMaxFileName, name)) return SAR_INVALIDPARAMERR;
    return app->app.DeleteFile(name);
  });
}

ULONG DEVAPI SKF_EnumFiles(HAPPLICATION hApplication, LPSTR szFileList, ULONG* pulSize) {
  return Guarded("SKF_EnumFiles", [&]() -> ULONG {
    std::shared_ptr<AppObject> app;
    std::shared_ptr<const Key> key;
    const ukey::store::Application* a = nullptr;
    // WithApp also yields the stored application record, which the listing reads. NameList builds
    // the list and PutBytes applies the size query and buffer length rules.
    if (ULONG rc = WithApp(hApplication, app, key, a)) return rc;
    return PutBytes(NameList(Application::FileNames(*a)), reinterpret_cast<BYTE*>(szFileList),
                    pulSize);
  });
}

ULONG DEVAPI SKF_GetFileInfo(HAPPLICATION hApplication, LPSTR szFileName,
                             FILEATTRIBUTE* pFileInfo) {
  return Guarded("SKF_GetFileInfo", [&]() -> ULONG {
    std::shared_ptr<AppObject> app;
    std::shared_ptr<const Key> key;
    const ukey::store::Application* a = nullptr;
    if (ULONG rc = WithApp(hApplication, app, key, a)) return rc;
    std::string name;
    if (!pFileInfo || !ArgString(szFileName, kMaxFileName, name)) return SAR_INVALIDPARAMERR;
    ukey::token::FileInfo f;
    if (ULONG rc = Application::GetFileInfo(*a, name, f)) return rc;
    FILEATTRIBUTE info{};
    // At most 31 bytes of the name are copied into the zero-initialized struct, so a 40-byte name
    // shows only its first 31 bytes. A zero byte follows the copied name whenever FileName holds
    // more than 31 bytes.
    std::memcpy(info.FileName, f.name.data(), std::min<size_t>(31, f.name.size()));
    info.FileSize = f.size;
    info.ReadRights = f.readRights;
    info.WriteRights = f.writeRights;
    *pFileInfo = info;
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_ReadFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, ULONG ulSize,
                          BYTE* pbOutData, ULONG* pulOutLen) {
  return Guarded("SKF_ReadFile", [&]() -> ULONG {
    std::shared_ptr<AppObject> app;
    std::shared_ptr<const Key> key;
    const ukey::store::Application* a = nullptr;
    if (ULONG rc = WithApp(hApplication, app, key, a)) return rc;
    std::string name;
    if (!pulOutLen || !ArgString(szFileName, kMaxFileName, name)) return SAR_INVALIDPARAMERR;
    Bytes part;
    // Offset and size limits are enforced by ReadFile. The file is read even on a size query with
    // a null output buffer, before PutBytes reports the length.
    if (ULONG rc = app->app.ReadFile(*a, name, ulOffset, ulSize, part)) return rc;
    return PutBytes(part, pbOutData, pulOutLen);
  });
}

#ifndef SOFTSKF_WITHOUT_WRITEFILE
// Built only when SOFTSKF_WITHOUT_WRITEFILE is not defined.
ULONG DEVAPI SKF_WriteFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset,
                           BYTE* pbData, ULONG ulSize) {
  return Guarded("SKF_WriteFile", [&]() -> ULONG {
    auto app = Find<AppObject>(hApplication, Kind::kApp);
    if (!app) return SAR_INVALIDHANDLEERR;
    std::string name;
    // A null data pointer is accepted only together with a zero size.
    if ((!pbData && ulSize) || !ArgString(szFileName, kMaxFileName, name))
      return SAR_INVALIDPARAMERR;
    return app->app.WriteFile(name, ulOffset, pbData, ulSize);
  });
}
#endif

}  // extern "C"
