// From a soft key's plug event in the store to the certificate panel filled
// (the device monitor's notification, the key read and the panel written),
// less the 200 ms the assistant waits for a 2603 key to settle; beside the
// read of the same key alone, as read-key does it (CKeyInfo::ReadKey), in
// the same run. Needs the `ukey` tool beside this program's build.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "assistant/keys/key_info.h"
#include "assistant/shell/main_dlg.h"
#include "assistant/shell/main_dlg_ids.h"
#include "platform/paths.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/runtime.h"
#include "sim/ukey/store/key_store.h"

namespace {

constexpr const char* kSerial = "BENCHPANEL1";
constexpr auto kSettleDelay = std::chrono::milliseconds(200);

// The machine without its processes: nothing is started or ended.
class QuietSystem : public ShellSystem {
 public:
  bool IsProcessRunning(const std::string&) override { return true; }
  bool StartHidden(const std::string&) override { return true; }
  int KillProcessesByName(const std::string&) override { return 0; }
  bool IsInternetConnected() override { return false; }
};

bool MakeKey() {
  std::string ukey = std::string(UKEY_PATH);
  std::string system = platform::paths::SystemFolder();
  platform::paths::MakeDirs(system);
  std::string quiet = " >/dev/null 2>&1";
  std::system((ukey + " remove " + kSerial + quiet).c_str());
  return std::system((ukey + " install-libs '" + system + "'" + quiet).c_str()) == 0 &&
         std::system((ukey + " create --type 2603 --serial " + kSerial +
                      " --cn 张三 --org 奥瓦测试 --plug" + quiet)
                         .c_str()) == 0;
}

void BM_PlugToPanel(benchmark::State& state) {
  if (!MakeKey()) {
    state.SkipWithError("cannot make the soft key");
    return;
  }
  platform::ui::Runtime runtime(std::make_unique<platform::ui::HeadlessBackend>(),
                                std::make_unique<platform::ui::RealClock>());
  QuietSystem system;
  CMainDlg dlg(system);
  dlg.CreateMain();
  ukey::store::KeyStore store;
  auto& loop = runtime.Loop();
  auto filled = [&] { return dlg.ItemText(mainids::kOwnerValue) == "张三"; };
  if (!loop.RunUntil(filled, 5000)) {
    state.SkipWithError("the key never reached the panel");
    return;
  }
  for (auto _ : state) {
    store.SetPresent(kSerial, false);
    if (!loop.RunUntil([&] { return dlg.GetKeyState().keyPresent == 0; }, 5000)) {
      state.SkipWithError("the removal was not seen");
      break;
    }
    auto start = std::chrono::steady_clock::now();
    store.SetPresent(kSerial, true);
    if (!loop.RunUntil(filled, 5000)) {
      state.SkipWithError("the arrival was not seen");
      break;
    }
    auto spent = std::chrono::steady_clock::now() - start - kSettleDelay;
    state.SetIterationTime(std::chrono::duration<double>(spent).count());
  }
}
BENCHMARK(BM_PlugToPanel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ReadKeyAlone(benchmark::State& state) {
  if (!MakeKey()) {
    state.SkipWithError("cannot make the soft key");
    return;
  }
  for (auto _ : state) {
    if (!CKeyInfo::Instance().ReadKey(2603)) {
      state.SkipWithError("ReadKey failed");
      break;
    }
  }
}
BENCHMARK(BM_ReadKeyAlone)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
