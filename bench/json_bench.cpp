/*
 * Times turning one small status object into compact JSON text; the object is parsed once before
 * the loop, so parsing stays out of the figure.
 */
#include <benchmark/benchmark.h>

#include "base/json.h"

namespace {

// The website state object is written on every status change.
void BM_CompactWriter(benchmark::State& state) {
  quarv::Json j = quarv::Json::parse(R"({"quarving":true,"running":true,"remote":false,"phase":"waiting",
    "count":6767,"wanted":false,"msg":"","balls":["Poke Ball","Great Ball"],"moves":[{"name":"Tackle","pp":35,"max":35}],
    "log":["12:00:01  #6767  Pikachu Lv12  ran"],"enc":{"species":"Pikachu","level":"12","shiny":false}})");
  // Without DoNotOptimize the compiler could drop the unused result.
  for (auto _ : state) benchmark::DoNotOptimize(quarv::json::compact(j));
}
BENCHMARK(BM_CompactWriter);

}  // namespace
