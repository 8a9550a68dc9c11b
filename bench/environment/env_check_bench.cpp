// RunEnvironmentCheck over a catalogue of 200 registry values and 100
// driver files, beside one stat() of each of the same 100 files, in the same
// run. The check reads the registry hive afresh for every value (so that
// other processes' changes are seen), which is what it costs beyond the
// files.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assistant/environment/env_check_page.h"
#include "platform/paths.h"
#include "platform/registry/registry.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/runtime.h"

namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

constexpr int kValues = 200;
constexpr int kFiles = 100;

// The machine as the check sees it, minus the facts already in the hive.
class BenchHost : public EnvironmentHost {
 public:
  void FillSystemFacts() override {}
  bool IsProcessRunning(const std::string&) override { return true; }
};

struct World {
  std::string root;
  std::vector<std::string> files;  // host paths of the driver files
};

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

const World& TheWorld() {
  static const World world = [] {
    World w;
    char pattern[] = "/tmp/orva-env-bench-XXXXXX";
    w.root = mkdtemp(pattern);
    setenv("ORVA_ROOT", w.root.c_str(), 1);
    setenv("ORVA_INSTALL_DIR", (w.root + "/install").c_str(), 1);
    const std::string install = w.root + "/install";
    // 200 values in 20 keys of the current user, half numbers, half texts,
    // every one as the catalogue wants it.
    std::string xml = "<?xml version=\"1.0\"?><register version=\"1\">";
    for (int c = 0; c < 20; ++c) {
      std::string key = "Software\\Bench\\Component" + std::to_string(c);
      reg::CreateKey(reg::Root::kCurrentUser, key);
      xml += "<c ocxName=\"" + std::string(c % 2 ? "configUac" : "Ctl") + std::to_string(c) + "\">";
      for (int v = 0; v < kValues / 20; ++v) {
        std::string name = "Value" + std::to_string(v);
        bool dword = v % 2 == 0;
        if (dword)
          reg::SetValue(reg::Root::kCurrentUser, key, name, reg::Value::Dword(v));
        else
          reg::SetValue(reg::Root::kCurrentUser, key, name, reg::Value::String("text " + name));
        xml += "<v root=\"HKCU\" subkey=\"" + key + "\" valueName=\"" + name + "\" valueType=\"" +
               (dword ? "Dword" : "String") + "\" valueData=\"" +
               (dword ? std::to_string(v) : "text " + name) + "\"/>";
      }
      xml += "</c>";
    }
    Write(install + "/config/register.xml", xml + "</register>");
    // 100 driver files in the system folder.
    std::string drivers =
        "<?xml version=\"1.0\"?><drivers version=\"1\"><p urlPath=\"http://127.0.0.1:1/d\" "
        "localPath=\"{sys}\" folderName=\"\" dirverVersion=\"1\">";
    for (int f = 0; f < kFiles; ++f) {
      std::string name = "vendor" + std::to_string(f) + ".so";
      w.files.push_back(platform::paths::Join(platform::paths::SystemFolder(), name));
      Write(w.files.back(), std::string(4096, 'x'));
      drivers += "<f fileName=\"" + name + "\"/>";
    }
    Write(install + "/config/driver.xml", drivers + "</p></drivers>");
    reg::CreateKey(reg::Root::kLocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
    reg::SetValue(reg::Root::kLocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                  "ProductName", reg::Value::String("Bench Linux"));
    return w;
  }();
  return world;
}

void BM_RunEnvironmentCheck(benchmark::State& state) {
  TheWorld();
  platform::ui::Runtime runtime(std::make_unique<platform::ui::HeadlessBackend>(),
                                std::make_unique<platform::ui::VirtualClock>());
  platform::ui::Window parent("CMainDlg");
  platform::ui::DialogTemplate t;
  t.size = {510, 322};
  parent.Create(t);
  BenchHost host;
  CEnvCheckPage page(host);
  page.CreatePage(parent, {5, 105, 747, 344});
  if (!page.AllFine()) state.SkipWithError("the prepared machine does not check fine");
  for (auto _ : state) benchmark::DoNotOptimize(page.RunEnvironmentCheck());
}

void BM_StatEachDriverFile(benchmark::State& state) {
  const World& w = TheWorld();
  for (auto _ : state) {
    for (const std::string& f : w.files) {
      struct stat st;
      benchmark::DoNotOptimize(stat(f.c_str(), &st));
    }
  }
}

BENCHMARK(BM_RunEnvironmentCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatEachDriverFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(TheWorld().root);
  return 0;
}
