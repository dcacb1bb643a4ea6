#include <benchmark/benchmark.h>

#include "baseline.h"

namespace {

// The yardstick itself, timed as the others are: about 1 x_memcpy.
void BM_MemcpyFrame1440p(benchmark::State& state) {
  std::vector<std::uint8_t> from(quarv::bench::FRAME_BYTES, 7), to(quarv::bench::FRAME_BYTES, 0);
  quarv::bench::timed_in_copies(state, [&] { quarv::bench::copy_frame(from, to); });
}
BENCHMARK(BM_MemcpyFrame1440p)->Unit(benchmark::kMillisecond);

}  // namespace
