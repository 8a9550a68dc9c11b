// Processes: a snapshot by executable name, starting a program hidden and
// terminating one. A program named "X.exe" in the suite is the executable "X".
#pragma once

#include <string>
#include <vector>

namespace platform::process {

struct ProcessEntry {
  int pid = 0;
  std::string exeName;  // file name of the executable, as the suite names it ("Solvane.exe")
};

// Every process whose executable can be named. False when /proc cannot be read.
bool Snapshot(std::vector<ProcessEntry>& out);

// The suite's name for an executable file name: "Solvane" -> "Solvane.exe".
std::string SuiteName(const std::string& fileName);

// Ends a process at once. A process cannot be given another's exit code here;
// it ends by SIGKILL. False when it could not be signalled.
bool Terminate(int pid);

// Starts a program detached from this one, with no console and no window of
// its own beyond what it makes. `commandLine` is split at blanks (double
// quotes group); a first word without a slash is looked for in the install
// folder first, then on PATH, with a trailing ".exe" dropped. Returns the
// pid, or -1 when the program could not be started.
int StartHidden(const std::string& commandLine);

// Starts `program` with `args` detached, as above; -1 on failure.
int StartDetached(const std::string& program, const std::vector<std::string>& args);

// This process's id.
int CurrentPid();

// Removes a variable from this process's environment, so that programs it
// starts later do not inherit it.
void UnsetEnvironment(const std::string& name);

}  // namespace platform::process
