// When box readings are trusted. OCR of the enemy's box misreads now and
// then, so one reading alone is trusted only when the one before it says the
// same; otherwise a run of readings that agree on the name and the level
// decides the rest by majority.
#include <algorithm>
#include <vector>

#include "base/unicode.h"
#include "run/pass.h"

namespace quarv::quarver {
namespace {

constexpr std::size_t AGREEING_RUN = 4;
constexpr double NAMELESS_AFTER = 4;
constexpr std::size_t NAMELESS_READINGS = 3;

using Field = std::string Encounter::*;

bool levels_agree(const std::string& a, const std::string& b) { return a.empty() || b.empty() || a == b; }

bool known_variant(const std::string& v) { return !v.empty() && v != "?"; }

// Same name, agreeing levels and exactly the same reskin, gradient and status.
bool identical(const Encounter& a, const Encounter& b) {
  return a.species == b.species && levels_agree(a.level, b.level) && a.reskin == b.reskin &&
         a.gradient == b.gradient && a.status == b.status;
}

// The value most readings hold among those `wanted` accepts; a tie goes to
// the longer value, then to the one seen first. None when none is accepted.
template <class Wanted>
std::optional<std::string> most_common(std::span<const Encounter> run, Field field, Wanted wanted) {
  std::vector<std::pair<std::string, std::size_t>> counts;  // in order of first sight
  for (const Encounter& r : run) {
    const std::string& v = r.*field;
    if (!wanted(v)) continue;
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == v; });
    if (it == counts.end()) counts.emplace_back(v, 1);
    else ++it->second;
  }
  if (counts.empty()) return std::nullopt;
  auto better = [](const auto& a, const auto& b) {  // strictly better, so the earlier stays on a tie
    if (a.second != b.second) return a.second > b.second;
    return unicode::char_count(a.first) > unicode::char_count(b.first);
  };
  auto best = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (better(*it, *best)) best = it;
  return best->first;
}

std::string majority(std::span<const Encounter> run, Field field) {
  return most_common(run, field, [](const std::string&) { return true; }).value_or("");
}

// A reskin or gradient left empty or unread by the choice is filled from the
// run: a name some reading has, else "?" when one saw it there.
std::string filled_variant(std::span<const Encounter> run, Field field, std::string chosen) {
  if (known_variant(chosen)) return chosen;
  if (auto named = most_common(run, field, known_variant)) return *named;
  bool unread = std::any_of(run.begin(), run.end(), [&](const Encounter& r) { return r.*field == "?"; });
  return unread ? "?" : "";
}

}  // namespace

void keep_reading(std::vector<Encounter>& readings, Encounter reading) {
  readings.push_back(std::move(reading));
  if (readings.size() > KEPT_READINGS) readings.erase(readings.begin());
}

std::optional<Encounter> agreed_encounter(std::span<const Encounter> readings) {
  if (readings.empty() || readings.back().species.empty()) return std::nullopt;
  const Encounter& newest = readings.back();
  std::size_t start = readings.size() - 1;
  while (start > 0 && readings[start - 1].species == newest.species &&
         levels_agree(readings[start - 1].level, newest.level))
    --start;
  std::span<const Encounter> run = readings.subspan(start);
  bool twins = run.size() >= 2 && identical(run[run.size() - 2], newest);
  if (run.size() < AGREEING_RUN && !twins) return std::nullopt;

  Encounter agreed;
  agreed.species = newest.species;
  agreed.level = newest.level;
  for (auto it = run.rbegin(); agreed.level.empty() && it != run.rend(); ++it) agreed.level = it->level;
  for (Field field : {&Encounter::reskin, &Encounter::gradient, &Encounter::status})
    agreed.*field = twins ? newest.*field : majority(run, field);
  for (Field field : {&Encounter::reskin, &Encounter::gradient})
    agreed.*field = filled_variant(run, field, agreed.*field);
  for (const Encounter& r : run) {
    agreed.shiny |= r.shiny;
    agreed.tint |= r.tint;
    agreed.owned |= r.owned;
  }
  return agreed;
}

std::optional<Encounter> nameless_encounter(std::span<const Encounter> readings,
                                            std::optional<double>& nameless_since, double now) {
  if (readings.empty()) return std::nullopt;
  if (!readings.back().species.empty()) {
    nameless_since.reset();
    return std::nullopt;
  }
  if (!nameless_since) nameless_since = now;
  if (!(now - *nameless_since > NAMELESS_AFTER) || readings.size() < NAMELESS_READINGS) return std::nullopt;

  std::span<const Encounter> three = readings.last(NAMELESS_READINGS);
  const Encounter& newest = three[2];
  for (const Encounter& r : three.first(2)) {
    if (!r.species.empty() || r.reskin != newest.reskin || r.gradient != newest.gradient ||
        r.status != newest.status || !levels_agree(r.level, newest.level))
      return std::nullopt;
  }
  if (newest.level.empty() && newest.reskin.empty() && newest.gradient.empty()) return std::nullopt;

  Encounter held = newest;
  for (const Encounter& r : three.first(2))
    if (held.level.empty()) held.level = r.level;
  for (const Encounter& r : three.first(2)) {
    held.shiny |= r.shiny;
    held.tint |= r.tint;
  }
  return held;
}

}  // namespace quarv::quarver
