// RSA-2048 signatures per second through the soft UKey's PKCS#11 module
// (C_SignInit and C_Sign with CKM_SHA256_RSA_PKCS, the key's signing key
// from the store), beside OpenSSL signing the same message with SHA-256 and
// an RSA-2048 key in memory, in the same run. The key must exist with an
// RSA pair and be plugged in (ukey create --alg rsa --plug), and the module
// installed where platform::library finds it.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <p11-kit/pkcs11.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/side_by_side.h"
#include "platform/library.h"

namespace {

CK_FUNCTION_LIST* g_p11 = nullptr;
CK_SESSION_HANDLE g_session = 0;
CK_OBJECT_HANDLE g_key = 0;
unsigned char g_message[64];

bool OpenKey(const char* dll) {
  platform::library::Handle h = platform::library::Load(dll);
  auto get =
      h ? reinterpret_cast<CK_C_GetFunctionList>(platform::library::Symbol(h, "C_GetFunctionList"))
        : nullptr;
  if (!get || get(&g_p11) != CKR_OK || g_p11->C_Initialize(nullptr) != CKR_OK) return false;
  CK_SLOT_ID slot;
  CK_ULONG n = 1;
  char pin[] = "774209";
  if (g_p11->C_GetSlotList(CK_TRUE, &slot, &n) != CKR_OK || n < 1 ||
      g_p11->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &g_session) != CKR_OK ||
      g_p11->C_Login(g_session, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(pin), 6) != CKR_OK)
    return false;
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  CK_KEY_TYPE type = CKK_RSA;
  CK_BBOOL yes = CK_TRUE;
  CK_ATTRIBUTE t[] = {{CKA_CLASS, &cls, sizeof cls},
                      {CKA_KEY_TYPE, &type, sizeof type},
                      {CKA_SIGN, &yes, sizeof yes}};
  if (g_p11->C_FindObjectsInit(g_session, t, 3) != CKR_OK) return false;
  g_p11->C_FindObjects(g_session, &g_key, 1, &n);
  g_p11->C_FindObjectsFinal(g_session);
  return n == 1;
}

void BM_Pkcs11Sign(benchmark::State& state) {
  CK_MECHANISM mech{CKM_SHA256_RSA_PKCS, nullptr, 0};
  unsigned char sig[512];
  for (auto _ : state) {
    CK_ULONG len = sizeof sig;
    if (g_p11->C_SignInit(g_session, &mech, g_key) != CKR_OK ||
        g_p11->C_Sign(g_session, g_message, sizeof g_message, sig, &len) != CKR_OK) {
      state.SkipWithError("C_Sign failed");
      break;
    }
    benchmark::DoNotOptimize(sig);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_OpenSslRsaSign(benchmark::State& state) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  unsigned char sig[512];
  for (auto _ : state) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    size_t len = sizeof sig;
    if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(md, sig, &len, g_message, sizeof g_message) != 1) {
      state.SkipWithError("EVP_DigestSign failed");
      EVP_MD_CTX_free(md);
      break;
    }
    EVP_MD_CTX_free(md);
    benchmark::DoNotOptimize(sig);
  }
  state.SetItemsProcessed(state.iterations());
  EVP_PKEY_free(key);
}

// CPU time: the machine may be shared, and both run on one thread.
BENCHMARK(BM_Pkcs11Sign);
BENCHMARK(BM_OpenSslRsaSign);

}  // namespace

int main(int argc, char** argv) {
  for (size_t i = 0; i < sizeof g_message; ++i) g_message[i] = static_cast<unsigned char>(i * 7);
  const char* dll = std::getenv("UKEY_BENCH_MODULE");
  if (!OpenKey(dll ? dll : "HtPkcs1120050.dll")) {
    std::fprintf(stderr, "cannot sign with a plugged soft UKey's RSA key through %s: %s\n",
                 dll ? dll : "HtPkcs1120050.dll", platform::library::LastError().c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  bench::SideBySide reporter({"RSA-2048 signatures (SHA-256, 64-byte message)",
                              {"BM_Pkcs11Sign", "C_Sign, CKM_SHA256_RSA_PKCS (soft UKey)"},
                              {"BM_OpenSslRsaSign", "OpenSSL EVP_DigestSign (anchor)"},
                              "OpenSSL",
                              70,
                              0});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_p11->C_Finalize(nullptr);
  return 0;
}
