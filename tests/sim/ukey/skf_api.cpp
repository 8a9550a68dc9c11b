/*
 * Loads the SKF library once per SkfApi and binds its entry points into the object, freeing the
 * library when the object is destroyed. OpenFirst enumerates devices and connects to the named one
 * or else the first, then opens the first application and the first container, stopping at the
 * first nonzero code. Close releases these in reverse order, and OpenedKeyTest builds on both.
 */
#include "tests/sim/ukey/skf_api.h"

bool SkfApi::Load(const std::string& dllName) {
  handle = platform::library::Load(dllName);
  if (!handle) return false;
  // Load reports success once the library opens, whatever ResolveAvailable stores in missing.
  missing = platform::skf::ResolveAvailable(handle, *this);
  return true;
}

SkfApi::~SkfApi() {
  platform::library::Free(handle);
}

namespace ukeytest {

ULONG OpenFirst(const SkfApi& api, OpenedKey& key, const std::string& deviceName) {
  char list[1024];
  ULONG size = sizeof list;
  if (ULONG rc = api.SKF_EnumDev(TRUE, list, &size)) return rc;
  auto devs = SplitNames(list, size);
  if (devs.empty()) return 0x10000002;
  key.deviceName = deviceName.empty() ? devs[0] : deviceName;
  if (ULONG rc = api.SKF_ConnectDev(key.deviceName.data(), &key.dev)) return rc;
  char apps[1024];
  size = sizeof apps;
  if (ULONG rc = api.SKF_EnumApplication(key.dev, apps, &size)) return rc;
  if (ULONG rc = api.SKF_OpenApplication(key.dev, apps, &key.app)) return rc;
  char cons[1024];
  size = sizeof cons;
  if (ULONG rc = api.SKF_EnumContainer(key.app, cons, &size)) return rc;
  return api.SKF_OpenContainer(key.app, cons, &key.con);
}

void Close(const SkfApi& api, OpenedKey& key) {
  if (key.con) api.SKF_CloseContainer(key.con);
  if (key.app) api.SKF_CloseApplication(key.app);
  if (key.dev) api.SKF_DisConnectDev(key.dev);
  key = OpenedKey{};
}

void OpenedKeyTest::SetUp() {
  InstallLibs();
  serial_ = MakeKey(2603);
  ASSERT_TRUE(api_.Load("SKFAPI20050.dll")) << platform::library::LastError();
  ASSERT_EQ(OpenFirst(api_, key_), SAR_OK);
}

ULONG OpenedKeyTest::Login() {
  char pin[] = "774209";
  ULONG retry = 0;
  return api_.SKF_VerifyPIN(key_.app, USER_TYPE, pin, &retry);
}

}  // namespace ukeytest
