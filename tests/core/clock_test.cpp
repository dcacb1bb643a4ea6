/*
 * Checks that a VirtualClock stands in as clock::current() while in scope and that the earlier
 * clock returns once it ends.
 */
#include "clock.h"

#include <gtest/gtest.h>

#include "support/virtual_clock.h"

namespace quarv {
namespace {

TEST(Clock, VirtualClockReplacesTheRealOneWhileItLives) {
  clock::Clock* real = &clock::current();
  {
    test::VirtualClock vc;
    EXPECT_EQ(&clock::current(), &vc);
    clock::current().sleep(45);
    EXPECT_DOUBLE_EQ(clock::current().elapsed(), 45);
  }
  EXPECT_EQ(&clock::current(), real);
}

}  // namespace
}  // namespace quarv
