#include <benchmark/benchmark.h>

#include <memory>

#include "run/run_context.h"
#include "support/fake_desktop.h"
#include "support/scene_painter.h"
#include "vision/vision.h"

namespace {

// A 2560x1440 battle with every mark, reskin and gradient, on the test desktop,
// whose recogniser reads the painted text back.
struct Battle {
  quarv::test::Painted painted;
  std::shared_ptr<quarv::test::FakeDesktop> desktop = std::make_shared<quarv::test::FakeDesktop>();
  quarv::RunContext ctx;

  Battle() {
    quarv::test::BattleScene s;
    s.enemy = {.species = "Pikachu", .level = "12", .reskin = "Frosty", .gradient = "Sunset",
               .status = "PSN", .shiny = true, .tint = true, .owned = true};
    painted = quarv::test::paint_battle(s);
    desktop->show(painted);
    ctx.desktop = desktop;
  }
};

Battle& battle() {
  static Battle b;
  return b;
}

// Every look during a battle hints the last Mute button box.
void BM_LookWithHint(benchmark::State& state) {
  Battle& b = battle();
  for (auto _ : state) benchmark::DoNotOptimize(quarv::vision::look(b.ctx, b.painted.layout.mute));
}
BENCHMARK(BM_LookWithHint)->Unit(benchmark::kMillisecond);

// The first look and every look between battles search the whole frame.
void BM_LookWithoutHint(benchmark::State& state) {
  Battle& b = battle();
  for (auto _ : state) benchmark::DoNotOptimize(quarv::vision::look(b.ctx, std::nullopt));
}
BENCHMARK(BM_LookWithoutHint)->Unit(benchmark::kMillisecond);

// One box reading: the box's OCR and four row images, each placed on the
// scene by the test recogniser, which dominates the time.
void BM_ReadEnemyBox(benchmark::State& state) {
  Battle& b = battle();
  for (auto _ : state)
    benchmark::DoNotOptimize(quarv::vision::read_enemy_box(b.ctx, b.painted.frame, b.painted.layout));
}
BENCHMARK(BM_ReadEnemyBox)->Unit(benchmark::kMillisecond);

}  // namespace
