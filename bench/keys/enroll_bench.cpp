// A new SM2 key pair and its installation per second: GenerateSm2Request
// followed by InstallCertLraInfoNoPwd with a KM enveloped pair, beside the
// same SKF calls made directly on the soft UKey's library, in the same run.
// The simulated CA's issuing of each request (the certificates and the
// envelope) is left out of both timings; the two ways take turns. The key must exist (ukey create
// --type 2603 --plug) and the libraries be installed where
// platform::library finds them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "assistant/keys/generate_sm2_request.h"
#include "assistant/keys/install_cert_lra_info_no_pwd.h"
#include "assistant/keys/key_type.h"
#include "bench/side_by_side.h"
#include "platform/crypt/base64.h"
#include "platform/library.h"
#include "platform/skf/skf_functions.h"
#include "sim/ca/sim_ca.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::unique_ptr<ca::SimCa> g_ca;
platform::skf::Functions g_skf;

struct Issued {
  Bytes signDer, encDer, blob;
};

// What the authority sends for a request's public key.
bool Issue(EVP_PKEY* signKey, Issued& out) {
  std::string error;
  ca::IssueRequest req;
  req.publicKey = signKey;
  req.subject = "C=CN,CN=bench";
  req.issuer = ca::Issuer::kAuthority;
  out.signDer = g_ca->Issue(req, error);
  simcrypto::PKey enc = simcrypto::Sm2Generate();
  req.publicKey = enc.get();
  req.use = ca::CertUse::kEnc;
  out.encDer = g_ca->Issue(req, error);
  out.blob = ca::MakeEnvelopedKeyPair(signKey, enc.get(), error);
  return error.empty();
}

std::string B64(const Bytes& b) {
  return platform::crypt::Base64Encode(b.data(), b.size());
}

// One request and installation through the key layer; the CA's issuing
// between the two is not timed. Seconds spent, or a negative number.
double AssistantRound(MainWindowKeys& window) {
  auto start = std::chrono::steady_clock::now();
  std::string request = GenerateSm2Request(window, "SKFAPI20050.dll");
  double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto record = platform::crypt::Base64Decode(request);
  ca::crypto_pkey_ptr key = record ? ca::Sm2PublicKeyFromRequest(*record) : nullptr;
  Issued issued;
  if (!key || !Issue(key.get(), issued)) return -1;
  std::string info = B64(issued.encDer) + "|" + B64(issued.blob) + "|x";
  std::string sign = B64(issued.signDer);
  start = std::chrono::steady_clock::now();
  int rc = InstallCertLraInfoNoPwd(window, sign, "", info, 4);
  spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return rc == 0 ? spent : -1;
}

// The same sequences without the key layer: the calls, their arguments and
// nothing else.
bool DirectRequest(ECCPUBLICKEYBLOB& blob) {
  auto& f = g_skf;
  char list[1026] = {};
  ULONG n = 1024;
  DEVHANDLE dev = nullptr;
  HAPPLICATION app = nullptr, made = nullptr;
  HCONTAINER con = nullptr, created = nullptr;
  HANDLE session = nullptr;
  if (f.SKF_EnumDev(TRUE, list, &n) || f.SKF_ConnectDev(list, &dev)) return false;
  char apps[1026] = {};
  n = 1024;
  if (f.SKF_EnumApplication(dev, apps, &n)) return false;
  BYTE challenge[8], plain[16] = {}, cipher[32];
  BYTE authKey[16];
  std::memcpy(authKey, kDeviceAuthKey, 16);
  BLOCKCIPHERPARAM param;
  std::memset(&param, 0, sizeof param);
  ULONG cipherLen = sizeof cipher;
  if (f.SKF_GenRandom(dev, challenge, 8) ||
      f.SKF_SetSymmKey(dev, authKey, SGD_SMS4_ECB, &session) || f.SKF_EncryptInit(session, param))
    return false;
  std::memcpy(plain, challenge, 8);
  if (f.SKF_Encrypt(session, plain, 16, cipher, &cipherLen) || f.SKF_DevAuth(dev, cipher, 16))
    return false;
  f.SKF_CloseHandle(session);
  if (apps[0] && f.SKF_DeleteApplication(dev, apps)) return false;
  char appName[] = "ZERE_ECC_APP", pin[] = "774209", admin[] = "774209", conName[] = "ZERE_ECC";
  ULONG retry = 0;
  if (f.SKF_CreateApplication(dev, appName, admin, 10, pin, 10, 0xFF, &made) ||
      f.SKF_OpenApplication(dev, appName, &app) || f.SKF_VerifyPIN(app, USER_TYPE, pin, &retry) ||
      f.SKF_CreateContainer(app, conName, &created) || f.SKF_OpenContainer(app, conName, &con) ||
      f.SKF_GenECCKeyPair(con, SGD_SM2_1, &blob))
    return false;
  f.SKF_CloseContainer(created);
  f.SKF_CloseApplication(made);
  return f.SKF_CloseContainer(con) == 0 && f.SKF_CloseApplication(app) == 0 &&
         f.SKF_DisConnectDev(dev) == 0;
}

bool DirectInstall(Issued& issued) {
  auto& f = g_skf;
  char list[1026] = {};
  ULONG n = 1024;
  DEVHANDLE dev = nullptr;
  HAPPLICATION app = nullptr;
  HCONTAINER con = nullptr;
  if (f.SKF_EnumDev(TRUE, list, &n) || f.SKF_ConnectDev(list, &dev)) return false;
  char apps[1026] = {}, names[1026] = {};
  n = 1024;
  if (f.SKF_EnumApplication(dev, apps, &n) || f.SKF_OpenApplication(dev, apps, &app)) return false;
  n = 1024;
  char pin[] = "774209";
  ULONG retry = 0;
  bool ok =
      f.SKF_EnumContainer(app, names, &n) == 0 &&
      f.SKF_VerifyPIN(app, USER_TYPE, pin, &retry) == 0 &&
      f.SKF_OpenContainer(app, names, &con) == 0 &&
      f.SKF_ImportCertificate(con, TRUE, issued.signDer.data(),
                              static_cast<ULONG>(issued.signDer.size())) == 0 &&
      f.SKF_ImportECCKeyPair(con, reinterpret_cast<PENVELOPEDKEYBLOB>(issued.blob.data())) == 0 &&
      f.SKF_ImportCertificate(con, FALSE, issued.encDer.data(),
                              static_cast<ULONG>(issued.encDer.size())) == 0;
  if (con) f.SKF_CloseContainer(con);
  f.SKF_CloseApplication(app);
  f.SKF_DisConnectDev(dev);
  return ok;
}

double DirectRound() {
  ECCPUBLICKEYBLOB blob;
  std::memset(&blob, 0, sizeof blob);
  auto start = std::chrono::steady_clock::now();
  bool ok = DirectRequest(blob);
  double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Bytes record(reinterpret_cast<unsigned char*>(&blob),
               reinterpret_cast<unsigned char*>(&blob) + sizeof blob);
  ca::crypto_pkey_ptr key = ok ? ca::Sm2PublicKeyFromRequest(record) : nullptr;
  Issued issued;
  if (!key || !Issue(key.get(), issued)) return -1;
  start = std::chrono::steady_clock::now();
  ok = DirectInstall(issued);
  spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? spent : -1;
}

// Both ways in turn, round after round, so that the key store's disk (whose
// speed drifts with the machine's other work) weighs on both alike. Each
// iteration is one round of each; the counters are each way's rate.
void BM_RequestAndInstall(benchmark::State& state) {
  MainWindowKeys window;
  double assistant = 0, direct = 0;
  for (auto _ : state) {
    double a = AssistantRound(window);
    double d = DirectRound();
    if (a < 0 || d < 0) {
      state.SkipWithError(a < 0 ? ("assistant: " + window.errorText).c_str()
                                : "direct SKF calls failed");
      break;
    }
    assistant += a;
    direct += d;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["assistant_per_second"] = assistant > 0 ? n / assistant : 0;
  state.counters["direct_per_second"] = direct > 0 ? n / direct : 0;
}

BENCHMARK(BM_RequestAndInstall)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  g_ca = ca::SimCa::Open(ca::SimCa::DefaultFolder(), error);
  void* lib = platform::library::Load("SKFAPI20050.dll");
  if (!g_ca || !lib) {
    std::fprintf(stderr, "enroll bench: %s\n", g_ca ? "SKFAPI20050.dll not found" : error.c_str());
    return 1;
  }
  platform::skf::ResolveAvailable(lib, g_skf);
  SelectKeyType(2603, 1);
  benchmark::Initialize(&argc, argv);
  bench::SideBySide reporter(
      {"New SM2 pair requested and KM pair installed (soft UKey)",
       {"assistant_per_second", "GenerateSm2Request + InstallCertLraInfoNoPwd"},
       {"direct_per_second", "the same SKF calls made directly (anchor)"},
       "the direct calls",
       80,
       1});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
