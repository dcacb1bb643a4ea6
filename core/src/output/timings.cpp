/*
 * Sums seconds per step label and, on each report, sets them against the time since the last one,
 * so that time no step covered shows as the rest; a TimedStep adds its own lifetime when it is
 * destroyed.
 */
#include "output/timings.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "base/util.h"

namespace quarv {

Timings Timings::start() {
  double now = util::now_seconds();
  return Timings{now, now, {}};
}

std::string Timings::report() {
  double now = util::now_seconds();
  double elapsed = now - mark;
  std::vector<std::pair<std::string, Step>> list(steps.begin(), steps.end());
  steps.clear();
  // Stable, so steps with equal totals keep the map's label order.
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.second.total > b.second.total; });

  std::vector<std::string> entries;
  double sum = 0;
  for (const auto& [label, step] : list) {
    entries.push_back(fmt::format("{} {:.2f} ({})", label, step.total, step.count));
    sum += step.total;
  }
  entries.push_back(fmt::format("the rest {:.2f}", elapsed - sum));
  // The reading that closes this span also opens the next, so no time is lost between two reports.
  mark = now;
  return fmt::format("{:.2f} s: {}", elapsed, text::join(entries, ", "));
}

void Timings::add(const std::string& label, double seconds) {
  Step& step = steps[label];
  step.count += 1;
  step.total += seconds;
}

// timed_ is declared before begun_, so it is already set when begun_ reads it.
TimedStep::TimedStep(std::optional<Timings>& timings, std::string label)
    : timings_(timings), label_(std::move(label)), timed_(timings.has_value()),
      begun_(timed_ ? util::now_seconds() : 0) {}

// A record made or dropped while the step ran is left alone.
TimedStep::~TimedStep() {
  if (timed_ && timings_) timings_->add(label_, util::now_seconds() - begun_);
}

}  // namespace quarv
