#include "tests/plugin/operations_world.h"

#include <cjson/cJSON.h>

#include <filesystem>

#include "platform/crypt/base64.h"
#include "platform/dispatch/dispatch.h"
#include "plugin/plugin_operations.h"
#include "plugin/request_routing.h"
#include "tests/control/cms/cms_world.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace opsworld {

bool SetUp(const std::string& serial, bool rsa) {
  if (!softukey::CreateKey(2603, serial, rsa ? "--alg rsa" : "") || !cmsworld::InstallAll())
    return false;
  if (!platform::dispatch::LoadComponentLibrary(testenv::BinDir() + "/PKICOM.so") ||
      !platform::dispatch::LoadComponentLibrary(testenv::BinDir() + "/MakeSealV6.so"))
    return false;
  CPluginOperations::Instance().Reset();
  return true;
}

bool InstallComponents() {
  std::error_code ec;
  std::filesystem::create_directories(testenv::InstallDir(), ec);
  for (const char* name : {"PKICOM.so", "MakeSealV6.so"}) {
    std::filesystem::copy_file(testenv::BinDir() + "/" + name, testenv::InstallDir() + "/" + name,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
  }
  return true;
}

std::string Answer::Get(const std::string& name) const {
  for (const auto& [n, v] : members)
    if (n == name) return v;
  return {};
}

bool Answer::Has(const std::string& name) const {
  for (const auto& m : members)
    if (m.first == name) return true;
  return false;
}

std::vector<std::string> Answer::Names() const {
  std::vector<std::string> names;
  for (const auto& m : members) names.push_back(m.first);
  return names;
}

Answer Call(const std::string& body) {
  Answer answer;
  answer.raw = RouteRequest(body.data(), body.size());
  cJSON* root = cJSON_Parse(answer.raw.c_str());
  if (!root) return answer;
  for (cJSON* item = root->child; item; item = item->next)
    answer.members.emplace_back(item->string, cJSON_IsString(item) ? item->valuestring : "?");
  cJSON_Delete(root);
  return answer;
}

std::vector<std::string> Names(std::initializer_list<const char*> names) {
  return std::vector<std::string>(names.begin(), names.end());
}

std::string TempFile(const std::string& name, const std::string& data, bool base64) {
  std::string bytes = data;
  if (base64) {
    auto decoded = platform::crypt::Base64Decode(data);
    bytes = decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
  }
  return cmsworld::TempFile(name, bytes);
}

int Tool(const std::string& command, std::string* out) { return cmsworld::Tool(command, out); }

}  // namespace opsworld
