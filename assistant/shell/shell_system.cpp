/*
 * Implements each of ShellSystem's machine operations by forwarding it to the assistant's process
 * helpers, the platform's process and network calls, the standard thread library or the device
 * monitor. Real() hands out one instance that lives for the whole process.
 */
#include "assistant/shell/shell_system.h"

#include <thread>

#include "assistant/core/process_control.h"
#include "platform/net/connected_state.h"
#include "platform/process.h"

bool ShellSystem::IsProcessRunning(const std::string& exeName) {
  return ::IsProcessRunning(exeName);
}

bool ShellSystem::StartHidden(const std::string& commandLine) {
  // A started process is reported as a positive value; zero or less means it did not start.
  return platform::process::StartHidden(commandLine) > 0;
}

int ShellSystem::KillProcessesByName(const std::string& exeName) {
  return ::KillProcessesByName(exeName);
}

bool ShellSystem::IsInternetConnected() {
  return platform::net::QueryConnectedState().connected;
}

void ShellSystem::RunDetached(std::function<void()> work) {
  // After detach the thread cannot be joined or waited on.
  std::thread(std::move(work)).detach();
}

bool ShellSystem::WatchDevices(platform::devices::DeviceMonitor& monitor,
                               platform::devices::DeviceCallback callback) {
  return monitor.Start(std::move(callback));
}

ShellSystem& ShellSystem::Real() {
  // Built on the first call, with thread-safe initialisation, and returned as the same object on
  // every later call.
  static ShellSystem real;
  return real;
}
