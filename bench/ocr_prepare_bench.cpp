// The Linux recogniser's preparation of its picture, before Tesseract reads
// it: on the whole 1440p screen and on the images of one enemy box reading.
#include <benchmark/benchmark.h>

#include "baseline.h"
#include "desktop/x11/ocr_prepare.h"
#include "support/battle_scenes.h"
#include "support/recognised_images.h"
#include "support/scene_painter.h"

namespace {

using quarv::bench::timed_in_copies;

const quarv::test::Painted& battle() {
  static const quarv::test::Painted painted = [] {
    quarv::test::BattleScene s = quarv::test::sized_battle(2560, 1440, 1.0);
    s.enemy = {.species = "Pikachu", .level = "12", .reskin = "Frosty", .gradient = "Sunset",
               .status = "PSN", .shiny = true, .tint = true, .owned = true};
    return quarv::test::paint_battle(s);
  }();
  return painted;
}

// The screen as the menus read it whole: not enlarged.
void BM_OcrPrepareScreen1440p(benchmark::State& state) {
  const quarv::Frame& frame = battle().frame;
  timed_in_copies(state, [&] { benchmark::DoNotOptimize(quarv::x11::prepare(frame)); });
}
BENCHMARK(BM_OcrPrepareScreen1440p)->Unit(benchmark::kMillisecond);

// One call per iteration, over the box reading's images in turn (the box and
// its rows, each enlarged twice); `calls` tells how many there are.
void BM_OcrPrepareBoxImage(benchmark::State& state) {
  static const std::vector<quarv::Frame> images = quarv::test::enemy_box_images(battle());
  std::size_t next = 0;
  timed_in_copies(state, [&] {
    benchmark::DoNotOptimize(quarv::x11::prepare(images[next]));
    next = (next + 1) % images.size();
  });
  state.counters["calls"] = double(images.size());
}
BENCHMARK(BM_OcrPrepareBoxImage)->Unit(benchmark::kMillisecond);

}  // namespace
