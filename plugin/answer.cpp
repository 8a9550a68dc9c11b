/*
 * Turns name/value pairs into one compact JSON object with every value a JSON string, converting
 * from GBK any value that fails UTF-8 validation. Any failed allocation gives an empty string.
 */
#include "plugin/answer.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <memory>

#include "platform/text.h"

namespace {

struct JsonDeleter {
  void operator()(cJSON* json) const { cJSON_Delete(json); }
};

std::string AsUtf8(const std::string& value) {
  if (platform::text::IsValidUtf8(value)) return value;
  return platform::text::FromGbk(value);
}

}  // namespace

std::string BuildAnswer(const AnswerMembers& members) {
  std::unique_ptr<cJSON, JsonDeleter> root(cJSON_CreateObject());
  if (!root) return {};
  for (const auto& [name, value] : members) {
    // cJSON_AddStringToObject would not tell a failed allocation apart.
    cJSON* item = cJSON_CreateString(AsUtf8(value).c_str());
    // A failed item is not yet owned by root, so it is deleted here.
    if (!item || !cJSON_AddItemToObject(root.get(), name.c_str(), item)) {
      cJSON_Delete(item);
      return {};
    }
  }
  char* printed = cJSON_PrintUnformatted(root.get());
  if (!printed) return {};
  std::string text(printed);
  cJSON_free(printed);
  return text;
}
