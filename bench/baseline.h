#pragma once
// The yardstick of the screen-reading benchmarks: one memcpy of a 2560x1440
// RGB frame on this machine, so that their figures read the same on a slow
// or a busy machine. A benchmark reports its time per iteration as the
// counter "x_memcpy", a multiple of that copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quarv::bench {

inline constexpr std::size_t FRAME_BYTES = std::size_t(2560) * 1440 * 3;

// Copies a frame's bytes once into a buffer of the same size.
inline void copy_frame(const std::vector<std::uint8_t>& from, std::vector<std::uint8_t>& to) {
  std::memcpy(to.data(), from.data(), from.size());
  benchmark::ClobberMemory();
}

// The fastest of a few timed copies, measured once: on a shared machine the
// fastest is the one least disturbed.
inline double memcpy_seconds() {
  static const double seconds = [] {
    std::vector<std::uint8_t> from(FRAME_BYTES, 7), to(FRAME_BYTES, 0);
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
      auto start = std::chrono::steady_clock::now();
      copy_frame(from, to);
      times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return *std::min_element(times.begin(), times.end());
  }();
  return seconds;
}

// Runs the benchmark's body once per iteration and reports it as multiples
// of the copy.
template <class Body>
void timed_in_copies(benchmark::State& state, Body&& body) {
  double yardstick = memcpy_seconds();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["x_memcpy"] = benchmark::Counter(total / yardstick, benchmark::Counter::kAvgIterations);
}

}  // namespace quarv::bench
