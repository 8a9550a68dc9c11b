// SM2 signatures per second through SKF_ECCSignData (the soft UKey's
// library, loaded by its vendor name, signing with a key from the store)
// beside OpenSSL signing the same 32-byte digest with an SM2 key in memory,
// in the same run. The key must exist and be plugged in (ukey create --plug)
// and the library installed where platform::library finds it.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/side_by_side.h"
#include "platform/library.h"
#include "platform/skf/skf_functions.h"

namespace {

platform::skf::Functions g_skf;
HCONTAINER g_container = nullptr;

unsigned char g_digest[32];

bool OpenKey(const char* dll) {
  platform::library::Handle h = platform::library::Load(dll);
  if (!h) return false;
  if (platform::skf::Resolve(
          h, g_skf,
          {"SKF_EnumDev", "SKF_ConnectDev", "SKF_EnumApplication", "SKF_OpenApplication",
           "SKF_VerifyPIN", "SKF_EnumContainer", "SKF_OpenContainer", "SKF_ECCSignData"}))
    return false;
  char devs[1024], apps[1024], cons[1024];
  ULONG n = sizeof devs;
  DEVHANDLE dev;
  HAPPLICATION app;
  char pin[] = "774209";
  ULONG retry = 0;
  if (g_skf.SKF_EnumDev(TRUE, devs, &n) || n < 2 || g_skf.SKF_ConnectDev(devs, &dev)) return false;
  n = sizeof apps;
  if (g_skf.SKF_EnumApplication(dev, apps, &n) || g_skf.SKF_OpenApplication(dev, apps, &app))
    return false;
  if (g_skf.SKF_VerifyPIN(app, USER_TYPE, pin, &retry)) return false;
  n = sizeof cons;
  return !g_skf.SKF_EnumContainer(app, cons, &n) &&
         !g_skf.SKF_OpenContainer(app, cons, &g_container);
}

void BM_SkfECCSignData(benchmark::State& state) {
  ECCSIGNATUREBLOB sig;
  for (auto _ : state) {
    if (g_skf.SKF_ECCSignData(g_container, g_digest, 32, &sig) != SAR_OK) {
      state.SkipWithError("SKF_ECCSignData failed");
      break;
    }
    benchmark::DoNotOptimize(sig);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_OpenSslSm2Sign(benchmark::State& state) {
  EVP_PKEY_CTX* gen = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_keygen_init(gen);
  EVP_PKEY_keygen(gen, &key);
  EVP_PKEY_CTX_free(gen);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_sign_init(ctx);
  unsigned char sig[80];
  for (auto _ : state) {
    size_t len = sizeof sig;
    if (EVP_PKEY_sign(ctx, sig, &len, g_digest, 32) != 1) {
      state.SkipWithError("EVP_PKEY_sign failed");
      break;
    }
    benchmark::DoNotOptimize(sig);
  }
  state.SetItemsProcessed(state.iterations());
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
}

// CPU time: the machine may be shared, and both run on one thread.
BENCHMARK(BM_SkfECCSignData);
BENCHMARK(BM_OpenSslSm2Sign);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 0; i < 32; ++i) g_digest[i] = static_cast<unsigned char>(i * 13 + 1);
  const char* dll = std::getenv("UKEY_BENCH_LIBRARY");
  if (!OpenKey(dll ? dll : "SKFAPI20050.dll")) {
    std::fprintf(stderr, "cannot open a plugged soft UKey through %s: %s\n",
                 dll ? dll : "SKFAPI20050.dll", platform::library::LastError().c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  bench::SideBySide reporter({"SM2 signatures (32-byte digest)",
                              {"BM_SkfECCSignData", "SKF_ECCSignData (soft UKey)"},
                              {"BM_OpenSslSm2Sign", "OpenSSL EVP_PKEY_sign (anchor)"},
                              "OpenSSL",
                              70,
                              0});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
