// The tree's dependencies run one way: checked on every include line of the
// source tree, and on made-up lines that show each rule refuses what it must.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/structure/include_rules.h"
#include "tests/support/test_env.h"

namespace {

TEST(IncludeRules, RefuseWhatTheLayoutForbids) {
  struct Case {
    const char* file;
    const char* header;
    bool angled;
    bool allowed;
  } cases[] = {
      // The simulators are apart from the products, both ways.
      {"assistant/keys/skf_key.cpp", "sim/ukey/store/key_store.h", false, false},
      {"components/skf_control/zere_skf_dev.cpp", "sim/ca/sim_ca.h", false, false},
      {"plugin/main.cpp", "sim/authority/form.h", false, false},
      {"sim/ca/sim_ca.cpp", "assistant/keys/certificate.h", false, false},
      {"sim/ukey/skf/skf_device.cpp", "platform/skf/skf.h", false, true},
      // Products share code only through the shared libraries and contracts.
      {"components/skf_control/zere_skf_dev.cpp", "assistant/keys/key_type.h", false, false},
      {"plugin/request_handler.cpp", "assistant/core/config.h", false, false},
      {"control/devices/list.cpp", "assistant/keys/key_type.h", false, false},
      {"updater/main.cpp", "assistant/core/config.h", false, false},
      {"assistant/shell/main_dlg.cpp", "plugin/answer.h", false, false},
      {"plugin/main.cpp", "control/host/host.h", false, false},
      {"components/seal/seal.cpp", "components/skf_control/zere_skf_dev.h", false, false},
      {"components/seal/seal.cpp", "components/skf_control/contract.h", false, true},
      {"assistant/keys/control_keys.h", "components/skf_control/contract.h", false, true},
      {"plugin/operations.cpp", "control/cms/cms_engine.h", false, true},
      {"control/qelmor_ctrl.cpp", "control/cms/cms_engine.h", false, true},
      {"updater/main.cpp", "platform/files.h", false, true},
      // The assistant's floors.
      {"assistant/core/config.cpp", "assistant/shell/main_dlg.h", false, false},
      {"assistant/core/diag_log.cpp", "assistant/keys/key_type.h", false, false},
      {"assistant/keys/skf_key.cpp", "assistant/service/service_request.h", false, false},
      {"assistant/keys/skf_key.cpp", "assistant/flows/flow_host.h", false, false},
      {"assistant/service/answer_reading.cpp", "assistant/keys/key_type.h", false, false},
      {"assistant/markup/markup_doc.cpp", "assistant/service/my_fun.h", false, false},
      {"assistant/flows/pin/pin_check_page.cpp", "assistant/shell/main_dlg.h", false, false},
      {"assistant/bridge/listener.cpp", "assistant/shell/main_dlg.h", false, false},
      {"assistant/service/answer_reading.cpp", "assistant/markup/markup_doc.h", false, true},
      {"assistant/flows/pin/pin_check_page.cpp", "assistant/keys/skf_key.h", false, true},
      {"assistant/shell/main_dlg.cpp", "assistant/flows/flow_host.h", false, true},
      {"assistant/keys/skf_key.cpp", "assistant/core/diag_log.h", false, true},
      {"assistant/keys/skf_key.cpp", "assistant/keys/skf_log.h", false, true},
      // The system only through platform/.
      {"assistant/shell/main_dlg.cpp", "unistd.h", true, false},
      {"plugin/main.cpp", "sys/socket.h", true, false},
      {"assistant/flows/renewal/renewal.cpp", "QWidget", true, false},
      {"platform/ui/qt/qt_backend.cpp", "QWidget", true, true},
      {"platform/process.cpp", "unistd.h", true, true},
      {"assistant/keys/certificate.cpp", "openssl/x509.h", true, true},
      {"platform/files.cpp", "assistant/core/config.h", false, false},
  };
  for (const Case& c : cases) {
    std::string why = structure::Violation(c.file, c.header, c.angled);
    EXPECT_EQ(why.empty(), c.allowed) << c.file << " -> " << c.header << ": " << why;
  }
}

TEST(IncludeRules, HoldOnTheWholeTree) {
  namespace fs = std::filesystem;
  const fs::path root = testenv::SourceDir();
  const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  int files = 0;
  for (const char* top : {"assistant", "plugin", "control", "updater", "components", "platform",
                          "sim"}) {
    if (!fs::exists(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      if (!entry.is_regular_file()) continue;
      std::string ext = entry.path().extension().string();
      if (ext != ".h" && ext != ".cpp" && ext != ".c" && ext != ".hpp") continue;
      ++files;
      std::string file = fs::relative(entry.path(), root).generic_string();
      std::ifstream in(entry.path());
      std::string line;
      int number = 0;
      while (std::getline(in, line)) {
        ++number;
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        std::string why = structure::Violation(file, m[2], m[1] == "<");
        EXPECT_TRUE(why.empty()) << file << ":" << number << ": " << why;
      }
    }
  }
  EXPECT_GT(files, 100);
}

}  // namespace
