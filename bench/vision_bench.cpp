#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "baseline.h"
#include "run/run_context.h"
#include "support/fake_desktop.h"
#include "support/scene_painter.h"
#include "vision/vision.h"

namespace {

using quarv::bench::timed_in_copies;

// A battle with every mark, reskin and gradient at a screen height (16:9),
// on the test desktop, whose recogniser reads the painted text back.
struct Battle {
  quarv::test::Painted painted;
  std::shared_ptr<quarv::test::FakeDesktop> desktop = std::make_shared<quarv::test::FakeDesktop>();
  quarv::RunContext ctx;

  explicit Battle(std::uint32_t height) {
    quarv::test::BattleScene s = quarv::test::sized_battle(height * 16 / 9, height, height / 1440.0);
    s.enemy = {.species = "Pikachu", .level = "12", .reskin = "Frosty", .gradient = "Sunset",
               .status = "PSN", .shiny = true, .tint = true, .owned = true};
    painted = quarv::test::paint_battle(s);
    desktop->show(painted);
    ctx.desktop = desktop;
  }
};

Battle& battle(std::uint32_t height = 1440) {
  static std::map<std::uint32_t, std::unique_ptr<Battle>> battles;
  auto& b = battles[height];
  if (!b) b = std::make_unique<Battle>(height);
  return *b;
}

void screen_heights(benchmark::internal::Benchmark* b) {
  for (int height : {720, 1080, 1440, 2160}) b->Arg(height);
}

// The capture alone: the test desktop's copy of its screen.
void BM_Grab(benchmark::State& state) {
  Battle& b = battle(std::uint32_t(state.range(0)));
  timed_in_copies(state, [&] { benchmark::DoNotOptimize(b.desktop->screenshot()); });
}
BENCHMARK(BM_Grab)->Apply(screen_heights)->Unit(benchmark::kMillisecond);

// Every look during a battle hints the last Mute button box; what it costs
// beyond BM_Grab is the look's own.
void BM_LookWithHint(benchmark::State& state) {
  Battle& b = battle(std::uint32_t(state.range(0)));
  timed_in_copies(state, [&] { benchmark::DoNotOptimize(quarv::vision::look(b.ctx, b.painted.layout.mute)); });
}
BENCHMARK(BM_LookWithHint)->Apply(screen_heights)->Unit(benchmark::kMillisecond);

// The first look and every look between battles search the whole frame.
void BM_LookWithoutHint(benchmark::State& state) {
  Battle& b = battle();
  timed_in_copies(state, [&] { benchmark::DoNotOptimize(quarv::vision::look(b.ctx, std::nullopt)); });
}
BENCHMARK(BM_LookWithoutHint)->Unit(benchmark::kMillisecond);

// One box reading with the test recogniser, which dominates the time: the
// box's OCR and its row images, each placed on the scene.
void BM_ReadEnemyBox(benchmark::State& state) {
  Battle& b = battle();
  for (auto _ : state)
    benchmark::DoNotOptimize(quarv::vision::read_enemy_box(b.ctx, b.painted.frame, b.painted.layout));
}
BENCHMARK(BM_ReadEnemyBox)->Unit(benchmark::kMillisecond);

// The box reader's own work: the recogniser's answers of a first reading are
// replayed in order, at no cost.
void BM_ReadEnemyBoxOwnWork(benchmark::State& state) {
  Battle b(1440);
  auto reader = std::make_shared<quarv::test::FakeDesktop>();
  reader->show(b.painted);
  std::vector<std::vector<quarv::OcrLine>> answers;
  b.desktop->answer_ocr([&](const quarv::Frame& image) { return answers.emplace_back(reader->ocr(image)); });
  quarv::Encounter first = quarv::vision::read_enemy_box(b.ctx, b.painted.frame, b.painted.layout);
  std::size_t next = 0;
  b.desktop->answer_ocr([&](const quarv::Frame&) { return answers[next++ % answers.size()]; });
  timed_in_copies(state, [&] {
    next = 0;
    if (quarv::vision::read_enemy_box(b.ctx, b.painted.frame, b.painted.layout) != first)
      state.SkipWithError("the replayed reading differs");
  });
}
BENCHMARK(BM_ReadEnemyBoxOwnWork)->Unit(benchmark::kMillisecond);

}  // namespace
