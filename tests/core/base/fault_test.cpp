/*
 * Runs each fault in a child process and matches what it wrote to stderr before it died, covering
 * the default hook, a chained hook, an uncaught exception and a fault raised inside a hook.
 */
#include "base/fault.h"

#include <cstdio>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/re_matcher.h"

namespace quarv {
namespace {

void say_on_stderr(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

class FaultDeathTest : public ::testing::Test {
 protected:
  // The threadsafe style starts the test binary afresh for the child instead of only forking,
  // which matters where threads are in play.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FaultDeathTest, TheDefaultHookNamesMessageFileAndLine) {
  EXPECT_DEATH(fault("boom"), test::ContainsRe("quarv: fault: boom at .*fault_test\\.cpp:[0-9]+"));
}

TEST_F(FaultDeathTest, HooksChainAndTheProcessEnds) {
  EXPECT_DEATH(
      {
        FaultHook before = take_fault_hook();
        set_fault_hook([before](const FaultInfo& info) {
          say_on_stderr(info.line > 0 && info.describe().starts_with("second at ") ? "[ours]" : "[wrong]");
          before(info);
        });
        fault("second");
      },
      "\\[ours\\]quarv: fault: second at ");
}

TEST_F(FaultDeathTest, AnUncaughtExceptionTakesTheSamePath) {
  EXPECT_DEATH(
      {
        set_fault_hook([](const FaultInfo& info) {
          say_on_stderr(("hook: " + info.describe() + "\n").c_str());
        });
        // Out of a thread's body, so that nothing catches it on the way.
        std::thread([] { throw std::runtime_error("thrown"); }).join();
      },
      "hook: thrown at <unknown>:0");
}

TEST_F(FaultDeathTest, AFaultInsideTheHookStillEndsTheProcess) {
  // The anchors allow that one line and nothing more: had the second fault entered the hook again,
  // its line would appear twice.
  EXPECT_DEATH(
      {
        set_fault_hook([](const FaultInfo&) {
          say_on_stderr(in_fault() ? "in fault\n" : "not in fault\n");
          fault("again");
        });
        fault("first");
      },
      "^in fault\n$");
}

}  // namespace
}  // namespace quarv
