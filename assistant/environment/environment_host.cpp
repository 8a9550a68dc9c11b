/*
 * Backs EnvironmentHost with the machine: each virtual passes to one platform call, and Machine
 * returns a single shared instance whose progress pop-up does nothing.
 */
#include "assistant/environment/environment_host.h"

#include <ctime>

#include "assistant/core/config.h"
#include "assistant/core/process_control.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry/system_facts.h"
#include "platform/ui/services.h"

void EnvironmentHost::FillSystemFacts() {
  platform::registry::FillSystemFacts();
}

platform::net::ConnectedState EnvironmentHost::ConnectedState() {
  return platform::net::QueryConnectedState();
}

std::string EnvironmentHost::LocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Fills tm in place rather than through a shared static buffer.
  localtime_r(&now, &tm);
  char text[64];
  // %X is the locale's time form; 64 bytes holds the result.
  std::strftime(text, sizeof text, "%Y-%m-%d %X", &tm);
  return text;
}

bool EnvironmentHost::IsProcessRunning(const std::string& exeName) {
  return ::IsProcessRunning(exeName);
}

bool EnvironmentHost::StartHidden(const std::string& commandLine) {
  // A return value above zero counts as started.
  return platform::process::StartHidden(commandLine) > 0;
}

bool EnvironmentHost::StartUpdater() {
  // Detached so the updater can outlive this process, which RestoreFile ends after starting it.
  return platform::process::StartDetached(platform::paths::Join(InstallDir(), "Hestor"),
                                          {"-start"}) > 0;
}

void EnvironmentHost::EndProcess(int code) {
  platform::ui::TerminateApplication(code);
}

int EnvironmentHost::MessageBox(const std::string& text, const std::string& caption) {
  return platform::ui::MessageBox(nullptr, text, caption);
}

EnvironmentHost& EnvironmentHost::Machine() {
  // Created on first call and kept until exit, so pages holding this reference stay valid.
  static EnvironmentHost host;
  return host;
}
