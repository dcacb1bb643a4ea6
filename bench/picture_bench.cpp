#include <benchmark/benchmark.h>

#include "baseline.h"
#include "image/picture.h"
#include "support/scene_painter.h"

namespace {

// A screenshot-like frame: flat panels, gradients and some busy detail.
quarv::Frame screenshot() {
  quarv::Frame f(2560, 1440);
  for (std::uint32_t y = 0; y < f.height; ++y)
    for (std::uint32_t x = 0; x < f.width; ++x) {
      auto* p = f.at(x, y);
      bool panel = (x / 320 + y / 240) % 3 == 0;
      bool busy = x > 1800 && y > 900;
      p[0] = panel ? 40 : std::uint8_t(x * 255 / f.width);
      p[1] = panel ? 44 : std::uint8_t(y * 255 / f.height);
      p[2] = busy ? std::uint8_t((x * 73) ^ (y * 151)) : 90;
    }
  return f;
}

const quarv::Frame& frame() {
  static const quarv::Frame f = screenshot();
  return f;
}

// Every saved screenshot and Discord picture.
void BM_EncodePng(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quarv::picture::encode_png(frame()));
}
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);

// A painted 2560x1440 battle, as the debug shots and Discord pictures show it.
const quarv::Frame& battle_frame() {
  static const quarv::Frame f = [] {
    quarv::test::BattleScene s;
    s.chat_open = true;
    s.chat_messages = {"Guest1234: anyone trading?", "Guest77: lol"};
    s.enemy = {.species = "Pikachu", .level = "12", .reskin = "Frosty", .gradient = "Sunset",
               .status = "PSN", .shiny = true, .tint = true, .owned = true};
    return quarv::test::paint_battle(s).frame;
  }();
  return f;
}

void BM_EncodePngBattle(benchmark::State& state) {
  std::size_t bytes = 0;
  quarv::bench::timed_in_copies(state, [&] { bytes = quarv::picture::encode_png(battle_frame()).size(); });
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_EncodePngBattle)->Unit(benchmark::kMillisecond);

// Every website-log picture.
void BM_EncodeJpeg80(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quarv::picture::encode_jpeg(frame(), 80));
}
BENCHMARK(BM_EncodeJpeg80)->Unit(benchmark::kMillisecond);

// Shots for the website are shrunk; OCR crops are enlarged.
void BM_ResizeLanczos3Half(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quarv::picture::resize_lanczos3(frame(), 1280, 720));
}
BENCHMARK(BM_ResizeLanczos3Half)->Unit(benchmark::kMillisecond);

}  // namespace
