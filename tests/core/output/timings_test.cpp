/*
 * Checks the record that adds up how long labelled steps take and turns the sums into one line of
 * text. A TimedStep measures from its construction to the end of its scope, and the virtual clock
 * makes the sleeps advance the time without waiting.
 */
#include "output/timings.h"

#include <gtest/gtest.h>

#include "base/util.h"
#include "support/virtual_clock.h"

namespace quarv {
namespace {

// The steps add up to 4.00 s (3.00 + 0.50 + 0.25 + 0.25) and the untimed sleep adds 0.50, reported
// as the rest. The number in brackets counts the runs of a label. click_at and grab tie at 0.25,
// so click_at comes first although grab ran earlier.
TEST(Timings, ReportSortsByTotalWithTiesInLabelOrder) {
  test::VirtualClock clock;
  std::optional<Timings> t = Timings::start();
  auto step = [&](const char* label, double seconds) {
    TimedStep timed(t, label);
    util::sleep_seconds(seconds);
  };
  step("sleep", 1.5);
  step("sleep", 1.5);
  step("grab", 0.25);
  step("click_at", 0.25);
  step("ocr", 0.5);
  util::sleep_seconds(0.5);

  EXPECT_EQ(t->report(), "4.50 s: sleep 3.00 (2), ocr 0.50 (1), click_at 0.25 (1), grab 0.25 (1), the rest 0.50");
  EXPECT_TRUE(t->steps.empty());

  // The report also starts a new period: the next one says 2.00 s, not 6.50 s.
  util::sleep_seconds(2);
  EXPECT_EQ(t->report(), "2.00 s: the rest 2.00");
}

TEST(Timings, NothingIsMeasuredWithoutARecord) {
  test::VirtualClock clock;
  std::optional<Timings> none;
  {
    // The inner scope ends the step before the check below, so its destructor has already run when
    // the steps are read.
    TimedStep timed(none, "sleep");
    util::sleep_seconds(1);
    none = Timings::start();  // a record made mid-step does not get the step
  }
  EXPECT_TRUE(none->steps.empty());
}

}  // namespace
}  // namespace quarv
