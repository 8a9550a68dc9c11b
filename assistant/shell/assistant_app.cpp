#include "assistant/shell/assistant_app.h"

#include <cctype>
#include <cstdio>

#include "assistant/shell/automation_driver.h"
#include "assistant/shell/main_dlg.h"
#include "assistant/core/startup_values.h"
#include "platform/instance/single_instance.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool CAssistantApp::AsksForEmbedding(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) continue;
    std::string name = Lower(arg.substr(1));
    if (name == "embedding" || name == "automation") return true;
  }
  return false;
}

bool CAssistantApp::RaiseWindow(const std::string& title) {
  platform::ui::Runtime* rt = platform::ui::Runtime::Current();
  if (!rt) return false;
  platform::ui::Window* window = rt->FindTopLevel(title);
  if (!window) return false;
  window->Show(platform::ui::ShowCommand::Normal);
  window->SetTopmost(false);
  window->SetForeground();
  return true;
}

int CAssistantApp::Run(const std::vector<std::string>& args) {
  platform::instance::SingleInstance instance(kInstanceName);
  switch (instance.Acquire()) {
    case platform::instance::AcquireResult::Failed:
      // No window and no message box, but a person starting it from a shell
      // learns why nothing appeared, and the exit code says it did not start.
      std::fprintf(stderr, "Brevik: cannot take its single-instance lock %s: %s\n",
                   instance.LockPath().c_str(), instance.LastError().c_str());
      return 1;
    case platform::instance::AcquireResult::AlreadyRunning:
      instance.RequestRaise(kMainWindowTitle);
      return 0;
    case platform::instance::AcquireResult::First:
      break;
  }
  platform::ui::Runtime* rt = platform::ui::Runtime::Current();
  if (!rt) return 1;
  if (AsksForEmbedding(args)) return 0;
  // A second copy finds the window through this channel.
  platform::ui::EventLoop& loop = rt->Loop();
  instance.Listen([&loop](const std::string& title) {
    bool raised = false;
    loop.Invoke([&] { raised = RaiseWindow(title); });
    return raised;
  });
  // Any other argument ("-start" from the updater) changes nothing.
  CMainDlg dlg;
  CAutomationDriver driver;
  driver.Arm();
  dlg.Run();
  instance.StopListening();
  return 0;
}
