/*
 * Measures how fast lower-casing and upper-casing run over one shared UTF-8 text, reported as
 * bytes per second.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "base/unicode.h"

namespace {

// Names and messages mix ASCII with accented, Greek and Cyrillic letters.
const std::string& mixed_text() {
  // Static, so the text is built once and both benchmarks read the same bytes.
  static const std::string text = [] {
    std::string t;
    for (int i = 0; i < 20; ++i)
      t += "Wild Flabébé Lv12 appeared! ΟΔΟΣ Straße İstanbul Жук 中文 ";
    return t;
  }();
  return text;
}

void BM_ToLower(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quarv::unicode::to_lower(mixed_text()));
  // Counts input bytes, not characters: a UTF-8 letter outside ASCII takes two or more.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(mixed_text().size()));
}
BENCHMARK(BM_ToLower);

void BM_ToUpper(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quarv::unicode::to_upper(mixed_text()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(mixed_text().size()));
}
BENCHMARK(BM_ToUpper);

}  // namespace
