// The soak: a long hunt through quarver::run_until_stopped on the scripted
// game and the virtual clock. A run meets wild battles for days on end, so
// its memory and its threads must stay flat however many it has met: the soak
// fails when the resident size after all its encounters exceeds the size
// after the first tenth by more than 10%, or when the thread count grew.
//   quarv_soak [ENCOUNTERS]   (10000 by default)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include "output/out.h"
#include "output/say.h"
#include "rules/config.h"
#include "run/quarver.h"
#include "run/shared_state.h"
#include "support/fake_desktop.h"
#include "support/scripted_game.h"
#include "support/temp_dir.h"
#include "support/test_run.h"
#include "support/virtual_clock.h"

namespace quarv {
namespace {

// Shows nothing and keeps nothing: what a frontend keeps is not the run's.
class QuietFrontend final : public Frontend {
 public:
  void show_line(std::string_view) override {}
  void show_code(const std::optional<std::string>&) override {}
  void show_state(const Json&) override {}
};

struct Usage {
  std::size_t resident_kb = 0;
  std::size_t threads = 0;
};

// From /proc/self/status: VmRSS and Threads.
Usage usage_now() {
  Usage u;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) u.resident_kb = std::strtoull(line.c_str() + 6, nullptr, 10);
    if (line.rfind("Threads:", 0) == 0) u.threads = std::strtoull(line.c_str() + 8, nullptr, 10);
  }
  return u;
}

test::GameScript soak_script(std::size_t encounters) {
  // A small screen keeps each look cheap; the reading works the same at any size.
  test::GameScript script{.width = 640, .height = 360, .scale = 0.25};
  script.capture_seconds = 0.1;
  const char* species[] = {"Pidgey", "Rattata", "Zubat", "Geodude", "Oddish", "Caterpie", "Weedle"};
  for (std::size_t i = 0; i < encounters; ++i) {
    test::WildBattle wild;
    wild.enemy = Encounter{.species = species[i % std::size(species)], .level = std::to_string(2 + i % 40)};
    // Out of sight for longer than a box watch waits for the battle to come
    // back; in sight long enough for two agreeing readings. A battle nobody
    // runs from ends by itself.
    wild.after = 1.5;
    wild.flees_after = 0.3;
    script.battles.push_back(std::move(wild));
  }
  return script;
}

int soak(std::size_t encounters) {
  const std::size_t first = encounters / 10;
  test::TempDir data;
  test::VirtualClock clock;
  auto desktop = std::make_shared<test::FakeDesktop>();
  auto game = test::ScriptedGame::on(*desktop, soak_script(encounters));
  auto out = std::make_shared<Out>("0000", "soak", "https://example.test", "");
  auto [shared, ctx] = quarver::start_run(std::make_shared<QuietFrontend>(), desktop, out, test::test_config(),
                                          data.path(), RunOptions{});

  std::optional<Usage> at_first;
  Usage at_end;
  std::size_t forgotten_at = 0;
  clock.after_sleep = [&](double) {
    std::size_t met = game->battles_started();
    // The harness's own records are not the run's memory.
    if (met >= forgotten_at + 100) {
      forgotten_at = met;
      game->forget_events();
      desktop->forget_record();
    }
    if (met > first && !at_first) at_first = usage_now();
    if (met == encounters && game->screen_name() == "overworld" && !shared->stop) {
      at_end = usage_now();
      shared->shutdown();
    }
  };
  quarver::run_until_stopped(std::move(ctx));
  clock.after_sleep = nullptr;

  if (!at_first || at_end.resident_kb == 0) {
    std::fprintf(stderr, "soak: the hunt ended after %zu of %zu encounters\n", game->battles_started(), encounters);
    return 1;
  }
  std::printf("soak: %zu encounters in %.0f s of run time; resident %zu kB after %zu, %zu kB after %zu; "
              "threads %zu, then %zu\n",
              encounters, clock.slept(), at_first->resident_kb, first, at_end.resident_kb, encounters,
              at_first->threads, at_end.threads);
  bool grew = at_end.resident_kb * 10 > at_first->resident_kb * 11;
  if (grew) std::fprintf(stderr, "soak: the resident size grew by more than 10%%\n");
  if (at_end.threads > at_first->threads) std::fprintf(stderr, "soak: the thread count grew\n");
  return grew || at_end.threads > at_first->threads ? 1 : 0;
}

}  // namespace
}  // namespace quarv

int main(int argc, char** argv) {
  std::size_t encounters = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
  if (encounters < 10) {
    std::fprintf(stderr, "usage: quarv_soak [ENCOUNTERS], at least 10\n");
    return 2;
  }
  return quarv::soak(encounters);
}
