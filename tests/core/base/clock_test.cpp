#include "base/clock.h"

#include <thread>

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

TEST(WakeWord, AWaitEndsAtTheDeadlineOnTheVirtualClock) {
  test::VirtualClock vc;
  clock::WakeWord word;
  EXPECT_EQ(word.wait(0, 45), 0u);
  EXPECT_GE(vc.elapsed(), 45);
  EXPECT_LT(vc.elapsed(), 45 + clock::WakeWord::SLICE);

  // A word that has moved on answers at once.
  word.bump();
  double before = vc.elapsed();
  EXPECT_EQ(word.wait(0, 45), 1u);
  EXPECT_EQ(vc.elapsed(), before);
}

TEST(WakeWordThreads, ABumpWakesTheWaiter) {
  clock::WakeWord word;
  std::thread bumper([&word] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    word.bump();
  });
  // Far longer than the test may take: only the bump can end it.
  EXPECT_EQ(word.wait(0, 600), 1u);
  bumper.join();
}

}  // namespace
}  // namespace quarv
