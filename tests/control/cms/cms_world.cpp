#include "tests/control/cms/cms_world.h"

#include <cstdlib>
#include <filesystem>

#include "platform/paths.h"
#include "platform/profile.h"
#include "tests/support/p11_module.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace cmsworld {

bool InstallKeyModules() {
  std::string system = platform::paths::SystemFolder();
  platform::paths::MakeDirs(system);
  for (const char* name : {"gmEngine", "pkcs11_rsa_key", "capi"}) {
    // A copy and a rename: a module this process still has loaded keeps
    // its file.
    std::error_code ec;
    std::string target = system + "/" + name + ".so";
    std::filesystem::copy_file(testenv::LibDir() + "/" + name + ".so", target + ".tmp",
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::rename(target + ".tmp", target, ec);
    if (ec) return false;
  }
  return true;
}

bool InstallAll() { return softukey::InstallLibraries() && InstallKeyModules(); }

void WriteLibraryList(const std::string& ini, const std::vector<std::string>& libraries) {
  std::string file = platform::paths::Join(platform::paths::SystemFolder(), ini);
  std::filesystem::remove(file);
  platform::profile::WriteString(file, "DeviceCount", "DeviceCount",
                                 std::to_string(libraries.size()));
  for (size_t i = 0; i < libraries.size(); ++i)
    platform::profile::WriteString(file, "Device_" + std::to_string(i + 1), "DLLName",
                                   libraries[i]);
}

std::string TempFile(const std::string& name, const std::string& data) {
  std::string path = testenv::TempDir() + "/" + name;
  testenv::WriteFile(path, data);
  return path;
}

int Tool(const std::string& command, std::string* out) { return p11test::RunTool(command, out); }

std::string RsaRoot() { return platform::paths::OrvaRoot() + "/ca/root_rsa.crt"; }
std::string Sm2Root() { return platform::paths::OrvaRoot() + "/ca/root_sm2.crt"; }

bool SetUpSoftHsm(std::string* keyPem, std::string* certPem) {
  std::string dir = testenv::Root() + "/softhsm";
  platform::paths::MakeDirs(dir + "/tokens");
  testenv::WriteFile(dir + "/softhsm2.conf", "directories.tokendir = " + dir + "/tokens\n");
  setenv("SOFTHSM2_CONF", (dir + "/softhsm2.conf").c_str(), 1);
  const std::string module = "/usr/lib/softhsm/libsofthsm2.so";
  std::string key = dir + "/key.pem", cert = dir + "/cert.pem", der = dir + "/cert.der";
  std::string tool = "pkcs11-tool --module " + module + " --login --pin 123456 ";
  if (Tool("softhsm2-util --init-token --free --label cms --pin 123456 --so-pin 12345678") != 0 ||
      Tool("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + cert +
           " -subj /CN=HSM\\ Signer -days 30 -addext keyUsage=critical,digitalSignature,keyEncipherment") != 0 ||
      Tool("openssl x509 -in " + cert + " -outform DER -out " + der) != 0 ||
      Tool(tool + "--write-object " + key + " --type privkey --id 01 --label signer") != 0 ||
      Tool(tool + "--write-object " + der + " --type cert --id 01 --label signer") != 0)
    return false;
  std::error_code ec;
  std::string system = platform::paths::SystemFolder();
  platform::paths::MakeDirs(system);
  std::filesystem::copy_file(module, system + "/softhsm2.so",
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return false;
  WriteLibraryList("P11_SKF.ini", {"softhsm2.dll"});
  if (keyPem) *keyPem = testenv::ReadFile(key);
  if (certPem) *certPem = testenv::ReadFile(cert);
  return true;
}

}  // namespace cmsworld
