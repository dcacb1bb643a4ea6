// The window's start: the renderer, the second try with Direct3D, the place
// from window.json, the update marker's age and the fault hook.
#include "main/window.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "shell/adapter.h"
#include "support/output_folder.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quarv::main {
namespace {
namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// A window system whose renderers fail with their names, and that keeps
// what it was asked to start.
struct FailingSystem {
  // Names in call order, so a test can tell a renderer that was never called from one that was
  // called and failed.
  std::vector<std::string> tried;
  std::vector<Launch> launched;
  // The launch function looks at this when it is called, not when make() runs, so a test may
  // change it between two starts.
  bool launch_works = true;

  // The three functions capture this, so the FailingSystem must outlive the WindowSystem made from
  // it. Systems made from one FailingSystem share its records: tried and launched go on growing
  // over several starts.
  WindowSystem make() {
    WindowSystem s;
    s.run_opengl = [this](const shell::WindowOptions&, const shell::Creator&) -> Result<void> {
      tried.push_back("OpenGL");
      return fail("no OpenGL 3 here");
    };
    s.run_direct3d = [this](const shell::WindowOptions&, const shell::Creator&) -> Result<void> {
      tried.push_back("Direct3D");
      return fail("no adapter");
    };
    s.has_direct3d = true;
    s.launch = [this](const Launch& l) -> Result<void> {
      // Recorded before the result is chosen, so a launch that fails is kept too.
      launched.push_back(l);
      if (launch_works) return {};
      return fail("no such file");
    };
    return s;
  }
};

class WindowStart : public testing::Test {
 protected:
  TempDir data;
  // Must stay below data: members are built in the order they are declared, and this one reads
  // data.path().
  ScopedEnv data_env{"QUARV_DATA", files::utf8(data.path())};
};

// A renderer named and not Direct3D's: OpenGL, and no single-instance lock
// taken by the test process.
TEST_F(WindowStart, AnOpenGLFailureIsLoggedAndTheProgramStartsAgainWithDirect3D) {
  ScopedEnv renderer("QUARV_RENDERER", "opengl");
  FailingSystem system;
  testing::internal::CaptureStderr();
  int code = window_main({"--start"}, system.make());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0);
  // Direct3D isn't tried in this process: the second try is a new process, which finds its
  // renderer in the environment.
  EXPECT_EQ(system.tried, (std::vector<std::string>{"OpenGL"}));
  EXPECT_EQ(data.read("quarv.log"), "Quarv's window didn't open (OpenGL): no OpenGL 3 here\n");
  ASSERT_EQ(system.launched.size(), 1u);
  // The arguments go on unchanged, and the one variable added overrides the "opengl" this process
  // was started with.
  EXPECT_EQ(system.launched[0].args, (std::vector<std::string>{"--start"}));
  ASSERT_EQ(system.launched[0].env.size(), 1u);
  EXPECT_EQ(system.launched[0].env[0].first, "QUARV_RENDERER");
  EXPECT_EQ(system.launched[0].env[0].second, "direct3d");

  // With the launch failing too, the start ends with 1, and stderr gets the renderer's error, not
  // the launch's "no such file".
  system.launch_works = false;
  testing::internal::CaptureStderr();
  EXPECT_EQ(window_main({}, system.make()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "no OpenGL 3 here\n");
}

TEST_F(WindowStart, ADirect3DFailureEndsWithOne) {
  ScopedEnv renderer("QUARV_RENDERER", "direct3d");
  FailingSystem system;
  testing::internal::CaptureStderr();
  EXPECT_EQ(window_main({}, system.make()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "no adapter\n");
  EXPECT_EQ(system.tried, (std::vector<std::string>{"Direct3D"}));
  // No launch after Direct3D fails: it is the last resort, and starting again with the same
  // renderer could go on without end.
  EXPECT_TRUE(system.launched.empty());
  EXPECT_EQ(data.read("quarv.log"), "Quarv's window didn't open (Direct3D): no adapter\n");
}

// Each coordinate is the saved one less 16: 500 gives 484, and 300.5 gives 284.5. A coordinate
// that is absent or not a number counts as 0 and gives -16. A "pos" that is no array, or none at
// all, gives no position.
TEST(WindowPosition, TheSavedPillCornerLessSixteen) {
  struct Case {
    const char* file;
    std::optional<shell::Vec> at;
  } cases[] = {{R"({"pos": [500, 300]})", shell::Vec{484, 284}},
               {R"({"pos": [500]})", shell::Vec{484, -16}},
               {R"({"pos": []})", shell::Vec{-16, -16}},
               {R"({"pos": ["a", 300.5]})", shell::Vec{-16, 284.5f}},
               {R"({"pos": "x"})", std::nullopt},
               {"{}", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(window_position(*json::parse(c.file)), c.at) << c.file;
}

TEST(WindowStartMarker, AnUpdateWithinNinetySecondsSkipsTheLock) {
  // Ages are counted in ticks of 100 nanoseconds, ten million to a second.
  constexpr std::int64_t SECOND = 10'000'000;
  EXPECT_TRUE(fresh_update(30 * SECOND));
  EXPECT_TRUE(fresh_update(0));
  // The limit itself is already too old: an age must be from 0 up to, but not including, 90
  // seconds.
  EXPECT_FALSE(fresh_update(90 * SECOND));
  EXPECT_FALSE(fresh_update(120 * SECOND));
  EXPECT_FALSE(fresh_update(-SECOND)) << "dated in the future";
  EXPECT_FALSE(fresh_update(std::nullopt));
}

TEST(PickAdapter, ADiscreteOneThatCanDrawFirst) {
  using K = AdapterKind;
  // With surface true, an adapter whose flag is false is passed over: a discrete one that can't
  // draw loses to an integrated one at index 1. With surface false the flag doesn't count, and the
  // discrete one at index 0 wins. Among equals the first is taken, and a virtual adapter goes
  // before a Cpu or Other one.
  struct Case {
    std::vector<Adapter> adapters;
    bool surface;
    std::optional<std::size_t> chosen;
  } cases[] = {
      {{{K::Integrated, true}, {K::Discrete, true}, {K::Discrete, true}}, true, 1},
      {{{K::Cpu, true}, {K::Virtual, true}, {K::Other, true}}, true, 1},
      {{{K::Discrete, false}, {K::Integrated, true}}, true, 1},
      {{{K::Discrete, false}, {K::Integrated, true}}, false, 0},
      {{{K::Discrete, false}, {K::Discrete, false}, {K::Cpu, false}}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    Result<std::size_t> got = pick_adapter(c.adapters, c.surface);
    if (c.chosen) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.chosen);
    } else {
      ASSERT_FALSE(got);
      // The 3 is the number of adapters in the one failing case; a failing case of another length
      // needs another text.
      EXPECT_EQ(got.error(), "none of the 3 graphics adapters can draw it");
    }
  }
}

TEST(WindowPanicHookDeathTest, AFaultGoesToQuarvLog) {
  // The fault's process may be this test run again from its start (Windows
  // has no fork): its data folder is one both find.
  fs::path folder = test::output_folder("panic-hook-data");
  // Clears the log of an earlier run, which could otherwise pass for this one's.
  fs::remove_all(folder);
  fs::create_directories(folder);
  ScopedEnv data_env("QUARV_DATA", files::utf8(folder));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, so nothing it changes in memory comes back; the log
  // file is what the parent can look at. The empty pattern accepts whatever the child prints.
  EXPECT_DEATH(
      {
        set_fault_hook(window_panic_hook);
        fault("the pill's record is broken");
      },
      "");
  Result<std::string> read = files::read(folder / "quarv.log");
  // An unreadable log becomes empty text, so the checks below fail with a message instead of
  // reading a Result that holds an error.
  std::string log = read ? *read : "";
  EXPECT_TRUE(log.starts_with("Quarv's window crashed: ")) << log;
  EXPECT_TRUE(log.find("window_test.cpp:") != std::string::npos) << log;
  EXPECT_TRUE(log.ends_with(": the pill's record is broken\n")) << log;
}

}  // namespace
}  // namespace quarv::main
