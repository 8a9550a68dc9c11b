// Start-up of Brevik to a shown main window (Qt, offscreen): from the start
// of the process until its window was painted and it ended through its exit
// command. The anchor is a bare Qt program showing one empty window.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace {

bool RunToEnd(const char* path) {
  char* argv[] = {const_cast<char*>(path), nullptr};
  // The programs' own chatter would drown the figures.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, path, &quiet, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Prepare() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("ORVA_UI_EXIT_WHEN_SHOWN", "1", 1);
  // An install folder of its own, so that each run measures the assistant
  // alone and no plug-in service is left behind.
  std::string root = getenv("ORVA_ROOT") ? getenv("ORVA_ROOT") : "/tmp";
  std::string install = root + "/bench-install";
  mkdir(install.c_str(), 0755);
  setenv("ORVA_INSTALL_DIR", install.c_str(), 1);
}

void BM_BrevikStartToShownWindow(benchmark::State& state) {
  Prepare();
  for (auto _ : state)
    if (!RunToEnd(BREVIK_PATH)) state.SkipWithError("Brevik did not start and end cleanly");
}
BENCHMARK(BM_BrevikStartToShownWindow)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

void BM_AnchorBareQtWindow(benchmark::State& state) {
  Prepare();
  for (auto _ : state)
    if (!RunToEnd(BARE_WINDOW_PATH)) state.SkipWithError("the bare window did not run");
}
BENCHMARK(BM_AnchorBareQtWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
