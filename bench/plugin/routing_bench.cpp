// The service's own work per request, without the network: parse the form,
// run the operation, build the JSON answer (under the request lock).
#include <benchmark/benchmark.h>

#include <string>

#include "plugin/request_routing.h"

namespace {

void BM_RouteGetVersion(benchmark::State& state) {
  const std::string body = "label=SOF_GetVersion";
  for (auto _ : state) benchmark::DoNotOptimize(RouteRequest(body.data(), body.size()));
}
BENCHMARK(BM_RouteGetVersion);

void BM_RouteManyFields(benchmark::State& state) {
  const std::string body =
      "label=SOF_GetVersion&Srcdata=" + std::string(2000, 'A') +
      "&AuthType=P7&Pwd=123456&KeySN=SN0001&certType=2&EncData=AAA\\nBBB&BatchData=a#b#c";
  for (auto _ : state) benchmark::DoNotOptimize(RouteRequest(body.data(), body.size()));
}
BENCHMARK(BM_RouteManyFields);

}  // namespace

BENCHMARK_MAIN();
