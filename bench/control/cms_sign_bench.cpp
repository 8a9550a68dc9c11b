// Attached SignedData of 1 KB per second through CMSEngine with the key on a
// soft key (RSA-2048 through "P11" and pkcs11_rsa_key, SM2 through "SKF" and
// gmEngine; each signature a whole control call with its own engine object,
// on the device login and key module sessions the control keeps across
// calls), beside OpenSSL with the same
// key in memory in the same run: CMS_sign for RSA, EVP_PKEY_sign of the SM2
// digest for SM2. The key (serial in CMS_BENCH_SERIAL) must be plugged, the
// soft key's libraries and the key modules in the system folder.
#include <benchmark/benchmark.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <string>

#include "control/cms/cms_engine.h"
#include "control/cms/sm2_primitives.h"
#include "sim/crypto/gm_crypto.h"
#include "sim/ukey/store/key_store.h"

namespace {

const std::string kContent(1024, 'c');

// The signing key and certificate of the key's first container.
struct InMemory {
  simcrypto::PKey key;
  X509* cert = nullptr;
};

InMemory LoadFromStore() {
  InMemory out;
  const char* serial = std::getenv("CMS_BENCH_SERIAL");
  std::shared_ptr<const ukey::store::Key> key;
  if (!serial || ukey::store::KeyStore().Snapshot(serial, key) != 0 || key->apps.empty() ||
      key->apps[0].containers.empty())
    return out;
  const auto& container = key->apps[0].containers[0];
  out.key = container.type == ukey::store::ContainerType::kRsa
                ? simcrypto::PrivateKeyFromDer(container.sign.priv)
                : simcrypto::Sm2FromPrivate(container.sign.priv);
  const unsigned char* p = container.signCert.data();
  out.cert = d2i_X509(nullptr, &p, static_cast<long>(container.signCert.size()));
  return out;
}

void SignThroughEngine(benchmark::State& state, const char* interfaceName) {
  for (auto _ : state) {
    cms::CMSEngine engine;
    engine.Configure(interfaceName, "774209", "");
    std::string pem;
    if (engine.Sign(kContent, true, pem) != 0) {
      state.SkipWithError(engine.ErrorText().c_str());
      break;
    }
    benchmark::DoNotOptimize(pem);
  }
  state.counters["signatures/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Rsa_CMSEngine_SoftKey(benchmark::State& state) { SignThroughEngine(state, "P11"); }
void BM_Sm2_CMSEngine_SoftKey(benchmark::State& state) { SignThroughEngine(state, "SKF"); }

void BM_Rsa_OpenSSL_CMS_sign(benchmark::State& state) {
  InMemory m = LoadFromStore();
  if (!m.key || !m.cert) {
    state.SkipWithError("no RSA key in the store");
    return;
  }
  for (auto _ : state) {
    BIO* in = BIO_new_mem_buf(kContent.data(), static_cast<int>(kContent.size()));
    CMS_ContentInfo* cms = CMS_sign(m.cert, m.key.get(), nullptr, in, CMS_BINARY);
    BIO* out = BIO_new(BIO_s_mem());
    if (!cms || !PEM_write_bio_CMS_stream(out, cms, nullptr, 0)) state.SkipWithError("CMS_sign failed");
    CMS_ContentInfo_free(cms);
    BIO_free(in);
    BIO_free(out);
  }
  X509_free(m.cert);
  state.counters["signatures/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Sm2_OpenSSL_EVP_PKEY_sign(benchmark::State& state) {
  InMemory m = LoadFromStore();
  if (!m.key || !m.cert) {
    state.SkipWithError("no SM2 key in the store");
    return;
  }
  EVP_PKEY* key = m.key.get();
  for (auto _ : state) {
    cms::sm2::Bytes e;
    cms::sm2::MessageDigest(X509_get0_pubkey(m.cert), reinterpret_cast<const uint8_t*>(kContent.data()),
                            kContent.size(), e);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    unsigned char sig[128];
    size_t length = sizeof sig;
    if (!ctx || EVP_PKEY_sign_init(ctx) != 1 || EVP_PKEY_sign(ctx, sig, &length, e.data(), e.size()) != 1)
      state.SkipWithError("EVP_PKEY_sign failed");
    EVP_PKEY_CTX_free(ctx);
  }
  X509_free(m.cert);
  state.counters["signatures/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Rsa_CMSEngine_SoftKey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rsa_OpenSSL_CMS_sign)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sm2_CMSEngine_SoftKey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sm2_OpenSSL_EVP_PKEY_sign)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
