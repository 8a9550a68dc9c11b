// Sign of 1 KB through qelmor-host (a JSON message framed for native
// messaging, the process hop, the control's Sign, the answer framed back)
// beside the same Sign called in-process through libQelmor.so's C
// interface, in the same run. Both controls sign with the key of a plugged
// soft key (serial in QELMOR_BENCH_SERIAL) through "P11"; the library and
// the host are QELMOR_BENCH_LIB and QELMOR_BENCH_HOST.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "control/qelmor_api.h"
#include "platform/registry/registry.h"

namespace {

// Only 'c' bytes, so the text can go into the JSON Sign message unescaped and both paths sign
// identical content.
const std::string kContent(1024, 'c');
const char kPin[] = "774209";

// The variant points at s's characters without copying, so s must outlive every call that uses it.
// That is why the interface name and PIN are held in named locals.
QelmorVariant Text(const std::string& s) {
  QelmorVariant v{};
  v.type = QELMOR_VT_TEXT;
  v.text = const_cast<char*>(s.c_str());
  v.textLength = s.size();
  return v;
}

void InProcess(benchmark::State& state) {
  void* lib = dlopen(std::getenv("QELMOR_BENCH_LIB"), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    state.SkipWithError("libQelmor.so not loaded");
    return;
  }
  // decltype of the header's declarations gives each looked-up symbol its exact C signature.
  auto create = reinterpret_cast<decltype(&Qelmor_Create)>(dlsym(lib, "Qelmor_Create"));
  auto invoke = reinterpret_cast<decltype(&Qelmor_Invoke)>(dlsym(lib, "Qelmor_Invoke"));
  auto clear = reinterpret_cast<decltype(&Qelmor_ClearVariant)>(dlsym(lib, "Qelmor_ClearVariant"));
  auto release = reinterpret_cast<decltype(&Qelmor_Release)>(dlsym(lib, "Qelmor_Release"));
  QelmorControl* control = create();
  const std::string interfaceName = "P11", pin = kPin;
  QelmorVariant setArgs[3] = {Text(interfaceName), Text(pin), {}};
  setArgs[2].type = QELMOR_VT_I4;
  setArgs[2].i4 = -1;
  QelmorVariant result{};
  // Set once before timing, so only the Sign calls are measured.
  invoke(control, 33, setArgs, 3, &result);  // SetPasswd
  clear(&result);
  QelmorVariant content = Text(kContent);
  for (auto _ : state) {
    // A call fails when invoke returns nonzero or the result's i4 is not 1. The error text is then
    // fetched and reported.
    if (invoke(control, 12, &content, 1, &result) != 0 || result.i4 != 1) {  // Sign
      QelmorVariant zero{}, why{};
      zero.type = QELMOR_VT_I4;
      invoke(control, 20, &zero, 1, &why);  // GetLastErrorInfo
      state.SkipWithError(("Sign failed: " + std::string(why.text ? why.text : "")).c_str());
      clear(&why);
      break;
    }
    // Each result is cleared so that its contents do not pile up across iterations.
    clear(&result);
  }
  release(control);
  state.counters["signatures/s"] =
      benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

class HostProcess {
 public:
  // `in` carries requests to the host's stdin and `out` brings its stdout back. If pipe fails,
  // pid_ and both descriptors stay -1 and every Call returns empty.
  HostProcess() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      const char* host = std::getenv("QELMOR_BENCH_HOST");
      execl(host, host, "chrome-extension://bench/", nullptr);
      // Reached only when execl fails; _exit leaves the copied parent state and its atexit
      // handlers alone.
      _exit(127);
    }
    // The parent drops the child's ends so that a read sees end of file once the host closes its
    // output or exits.
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~HostProcess() {
    // Closing the request pipe first gives the host end of input before waitpid waits for it.
    close(to_);
    close(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // One request and its answer's text.
  std::string Call(const std::string& message) {
    // A native-messaging frame is a 4-byte length in host byte order followed by the message, and
    // the answer comes back in the same form.
    uint32_t length = static_cast<uint32_t>(message.size());
    std::string frame(reinterpret_cast<char*>(&length), 4);
    frame += message;
    if (write(to_, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return {};
    char header[4];
    // A short header or body yields an empty string, which the timed loop reports as a failed
    // Sign.
    if (!ReadAll(header, 4)) return {};
    std::memcpy(&length, header, 4);
    std::string answer(length, '\0');
    return ReadAll(answer.data(), length) ? answer : std::string();
  }

 private:
  // Pipe reads may return fewer bytes than asked, so this loops until `size` bytes arrive or the
  // pipe ends.
  bool ReadAll(char* into, size_t size) {
    size_t done = 0;
    while (done < size) {
      ssize_t n = read(from_, into + done, size - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

// op and rest are pasted in raw, and rest must start with a comma when it is not empty.
std::string Message(int id, const std::string& op, const std::string& rest) {
  return "{\"id\":" + std::to_string(id) +
         ",\"page\":\"bench\",\"origin\":\"http://127.0.0.1:8080\",\"op\":\"" + op + "\"" + rest +
         "}";
}

void ThroughHost(benchmark::State& state) {
  namespace reg = platform::registry;
  std::string range =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Ranges\\Bench";
  reg::CreateKey(reg::Root::kCurrentUser, range);
  reg::SetValue(reg::Root::kCurrentUser, range, ":Range", reg::Value::String("127.0.0.1"));
  reg::SetValue(reg::Root::kCurrentUser, range, "http", reg::Value::Dword(2));
  HostProcess host;
  // open and SetPasswd run once outside timing, and their answers are not checked.
  host.Call(Message(1, "open", ""));
  host.Call(Message(2, "invoke",
                    ",\"name\":\"SetPasswd\",\"args\":[\"P11\",\"" + std::string(kPin) + "\",-1]"));
  // Built once. Each iteration is one framed round trip, judged by the substring "result":true.
  std::string sign = Message(3, "invoke", ",\"name\":\"Sign\",\"args\":[\"" + kContent + "\"]");
  for (auto _ : state) {
    std::string answer = host.Call(sign);
    if (answer.find("\"result\":true") == std::string::npos) {
      state.SkipWithError(("Sign failed: " + answer).c_str());
      break;
    }
  }
  state.counters["signatures/s"] =
      benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

// Real time is used because the host path spends its work in another process, which the benchmark
// thread's CPU time would not count.
BENCHMARK(InProcess)->Name("Sign1KB/libQelmor_in_process")->UseRealTime();
BENCHMARK(ThroughHost)->Name("Sign1KB/qelmor_host")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
