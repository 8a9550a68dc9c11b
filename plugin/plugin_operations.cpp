#include "plugin/plugin_operations.h"

namespace {

using Operation = AnswerMembers (CPluginOperations::*)(const RequestParams&);

struct Entry {
  std::string_view label;
  Operation run;
};

// Looked up in order; the first exact match runs.
const Entry kOperations[] = {
    {"SOF_GetVersion", &CPluginOperations::SOF_GetVersion},
};

}  // namespace

CPluginOperations& CPluginOperations::Instance() {
  // Lives until the process ends, like the listener threads that use it.
  static CPluginOperations* operations = new CPluginOperations();
  return *operations;
}

AnswerMembers CPluginOperations::SOF_GetVersion(const RequestParams&) {
  return {{"retCode", "0"}, {"retMsg", "成功获取版本号"}, {"version", kPluginVersion}};
}

bool CPluginOperations::Run(std::string_view label, const RequestParams& params,
                            AnswerMembers& answer) {
  for (const Entry& entry : kOperations) {
    if (entry.label == label) {
      answer = (this->*entry.run)(params);
      return true;
    }
  }
  return false;
}
