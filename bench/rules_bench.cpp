#include <benchmark/benchmark.h>

#include <vector>

#include "rules/rules.h"

namespace {

using quarv::Encounter;
using quarv::Rule;

// The menus and the bag compare every OCR line with a label like this.
void BM_NamesMatch(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(quarv::rules::names_match("Pikachu", "Pikachv"));
    benchmark::DoNotOptimize(quarv::rules::names_match("Full Restore", "Full Restore x12"));
  }
}
BENCHMARK(BM_NamesMatch);

// Every encounter is judged against the wanted and the auto-catch lists; the
// "legendary" rules cost a name test per legendary species.
void BM_RuleListAgainstAnEncounter(benchmark::State& state) {
  std::vector<Rule> rules = {
      Rule{{"species", "legendary"}, {"shiny", true}},
      Rule{{"species", quarv::Json::array({"Pikachu", "Eevee", "Dratini"})}},
      Rule{{"species", "any"}, {"not_species", "legendary"}, {"tint", true}},
      Rule{{"reskin", "any"}, {"gradient", "any"}},
      Rule{{"species", "Vulpix"}, {"reskin", "none"}},
  };
  const Encounter encounter{"Galarian Zapdos", "50", "", "", "", false, false, false};
  for (auto _ : state) {
    int matched = 0;
    for (const Rule& rule : rules) matched += quarv::rules::rule_matches(rule, encounter);
    benchmark::DoNotOptimize(matched);
  }
}
BENCHMARK(BM_RuleListAgainstAnEncounter);

}  // namespace
