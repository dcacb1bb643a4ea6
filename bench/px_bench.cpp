#include <benchmark/benchmark.h>

#include "baseline.h"
#include "image/px.h"
#include "support/scene_painter.h"

namespace {

// A 2560x1440 screen with chat open and messages, as every look sees it.
quarv::test::BattleScene scene() {
  quarv::test::BattleScene s;
  s.chat_open = true;
  s.chat_messages = {"Guest1234: anyone trading?", "Guest77: lol"};
  s.enemy.reskin = "Frosty";
  s.enemy.gradient = "Sunset";
  return s;
}

// Its battle.
const quarv::test::Painted& battle() {
  static const quarv::test::Painted p = quarv::test::paint_battle(scene());
  return p;
}

// Every look of a battle passes the last Mute box as the hint.
void BM_FindMuteButtonWithHint(benchmark::State& state) {
  const auto& p = battle();
  quarv::bench::timed_in_copies(state,
                                [&] { benchmark::DoNotOptimize(quarv::px::find_mute_button(p.frame, p.layout.mute)); });
}
BENCHMARK(BM_FindMuteButtonWithHint);

// The first look, and every look between battles: the red mask of the whole frame.
void BM_FindMuteButtonWithoutHint(benchmark::State& state) {
  const auto& p = battle();
  quarv::bench::timed_in_copies(state,
                                [&] { benchmark::DoNotOptimize(quarv::px::find_mute_button(p.frame, std::nullopt)); });
}
BENCHMARK(BM_FindMuteButtonWithoutHint);

// Every look while the run waits: the overworld has no Mute button, so every
// searched row is gone through to its end.
void BM_FindMuteButtonOverworld(benchmark::State& state) {
  static const quarv::Frame overworld = quarv::test::paint_overworld(scene()).frame;
  quarv::bench::timed_in_copies(state,
                                [&] { benchmark::DoNotOptimize(quarv::px::find_mute_button(overworld, std::nullopt)); });
}
BENCHMARK(BM_FindMuteButtonOverworld);

// The patch finder alone, on a mask of the screen's bright pixels (many runs).
void BM_FindBlobs(benchmark::State& state) {
  const auto& f = battle().frame;
  quarv::Mask m = quarv::px::mask_where(f, quarv::px::frame_rect(f), quarv::px::bright);
  for (auto _ : state) benchmark::DoNotOptimize(quarv::px::find_blobs(m));
}
BENCHMARK(BM_FindBlobs);

}  // namespace
