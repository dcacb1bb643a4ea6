#include <benchmark/benchmark.h>

#include "image/calibrate.h"
#include "support/scene_painter.h"

namespace {

// A 2560x1440 battle screen whose layout is a little off the plain scaling,
// as a screen that needs calibrating is.
const quarv::test::Painted& battle() {
  static const quarv::test::Painted p = [] {
    quarv::test::BattleScene s;
    s.fit = quarv::Calibration{1.03, 0.97, -3, 2, {}, 0};
    return quarv::test::paint_battle(s);
  }();
  return p;
}

// One measurement: five search windows, two colour tolerances at worst, the
// line fits and the battle menu check.
void BM_FitFromFrame(benchmark::State& state) {
  const auto& p = battle();
  if (!quarv::calibrate::fit_from_frame(p.frame, p.layout.mute)) state.SkipWithError("no fit");
  for (auto _ : state)
    benchmark::DoNotOptimize(quarv::calibrate::fit_from_frame(p.frame, p.layout.mute));
}
BENCHMARK(BM_FitFromFrame)->Unit(benchmark::kMillisecond);

}  // namespace
