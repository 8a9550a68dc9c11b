#include "tests/sim/ukey/skf_api.h"

#include <cstdio>
#include <cstdlib>

#include "platform/paths.h"
#include "tests/support/test_env.h"

bool SkfApi::Load(const std::string& dllName) {
  handle = platform::library::Load(dllName);
  if (!handle) return false;
#define SKF_TEST_RESOLVE(name)                                                              \
  name = reinterpret_cast<PFN_SKF_##name>(platform::library::Symbol(handle, "SKF_" #name)); \
  if (!name) missing.push_back("SKF_" #name);
  SKF_TEST_FUNCTIONS(SKF_TEST_RESOLVE)
#undef SKF_TEST_RESOLVE
  return true;
}

SkfApi::~SkfApi() {
  platform::library::Free(handle);
}

namespace ukeytest {

int Tool(const std::string& args, std::string* out) {
  std::string cmd = testenv::BinDir() + "/ukey " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string MakeKey(int type, const std::string& extra) {
  std::string out;
  int rc = Tool("create --plug --type " + std::to_string(type) + " " + extra, &out);
  EXPECT_EQ(rc, 0) << out;
  // "created key <serial> (...)"
  size_t at = out.find("created key ");
  if (at == std::string::npos) return {};
  size_t start = at + 12;
  return out.substr(start, out.find(' ', start) - start);
}

void InstallLibs(const std::string& extra, const std::string& folder) {
  std::string target = folder.empty() ? platform::paths::SystemFolder() : folder;
  std::string out;
  ASSERT_EQ(Tool("install-libs '" + target + "' " + extra, &out), 0) << out;
}

std::vector<std::string> SplitNames(const char* list, ULONG size) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i < size && list[i]) {
    std::string n(list + i);
    names.push_back(n);
    i += n.size() + 1;
  }
  return names;
}

std::string DeviceNameOf(const std::string& serial) {
  std::string out;
  Tool("show " + serial, &out);
  size_t at = out.find("device \"");
  if (at == std::string::npos) return {};
  size_t start = at + 8;
  return out.substr(start, out.find('"', start) - start);
}

ULONG OpenFirst(const SkfApi& api, OpenedKey& key, const std::string& deviceName) {
  char list[1024];
  ULONG size = sizeof list;
  if (ULONG rc = api.EnumDev(TRUE, list, &size)) return rc;
  auto devs = SplitNames(list, size);
  if (devs.empty()) return 0x10000002;
  key.deviceName = deviceName.empty() ? devs[0] : deviceName;
  if (ULONG rc = api.ConnectDev(key.deviceName.data(), &key.dev)) return rc;
  char apps[1024];
  size = sizeof apps;
  if (ULONG rc = api.EnumApplication(key.dev, apps, &size)) return rc;
  if (ULONG rc = api.OpenApplication(key.dev, apps, &key.app)) return rc;
  char cons[1024];
  size = sizeof cons;
  if (ULONG rc = api.EnumContainer(key.app, cons, &size)) return rc;
  return api.OpenContainer(key.app, cons, &key.con);
}

void Close(const SkfApi& api, OpenedKey& key) {
  if (key.con) api.CloseContainer(key.con);
  if (key.app) api.CloseApplication(key.app);
  if (key.dev) api.DisConnectDev(key.dev);
  key = OpenedKey{};
}

}  // namespace ukeytest
