#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <thread>

#include "desktop/bgrx.h"
#include "desktop/keys.h"
#include "desktop/ocr_words.h"
#include "desktop/platform.h"
#include "engine/engine.h"
#include "run/shared_state.h"
#include "support/test_run.h"
#include "support/virtual_clock.h"

namespace quarv::desktop {
namespace {

OcrWord word(std::string text, double left, double top, double right, double bottom) {
  return {std::move(text), left, top, right, bottom};
}

std::vector<OcrLine> grouped(const std::vector<OcrWord>& words, double w = 1000, double h = 500) {
  std::vector<OcrLine> out;
  group_ocr_words(words, w, h, out);
  return out;
}

std::vector<std::string> texts(const std::vector<OcrLine>& lines) {
  std::vector<std::string> out;
  for (const OcrLine& l : lines) out.push_back(l.text);
  return out;
}

TEST(OcrWords, SplitsWhereWordsStandFarApart) {
  struct Case {
    const char* what;
    std::vector<OcrWord> words;
    std::vector<std::string> lines;
  };
  double nan = std::nan("");
  std::vector<Case> cases = {
      {"gap 170 over 24", {word("Pikachu", 0, 0, 30, 20), word("Lv.", 200, 0, 240, 20)},
       {"Pikachu", "Lv."}},
      {"gap 5", {word("Mr.", 0, 0, 30, 20), word("Mime", 35, 0, 90, 20)}, {"Mr. Mime"}},
      {"gap 48 next to a taller word", {word("A", 0, 0, 10, 40), word("b", 58, 30, 68, 40)},
       {"A b"}},
      {"gap just over 48", {word("A", 0, 0, 10, 40), word("b", 58.5, 30, 68, 40)}, {"A", "b"}},
      {"a height that is no number", {word("A", 0, nan, 10, 40), word("b", 40, 0, 50, 20)},
       {"A", "b"}},
      {"three pieces", {word("a", 0, 0, 10, 10), word("b", 100, 0, 110, 10), word("c", 115, 0, 120, 10),
                        word("d", 300, 0, 310, 10)},
       {"a", "b c", "d"}},
      {"no words", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(grouped(c.words)), c.lines) << c.what;
}

TEST(OcrWords, CentresAreFractionsOfTheBitmap) {
  auto one = grouped({word("Ice", 100, 50, 300, 70)});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_DOUBLE_EQ(one[0].x, 0.2);
  EXPECT_DOUBLE_EQ(one[0].y, 0.12);

  // A piece's box spans all its words.
  auto joined = grouped({word("Mr.", 100, 60, 140, 80), word("Mime", 150, 50, 300, 70)});
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_DOUBLE_EQ(joined[0].x, 0.2);
  EXPECT_DOUBLE_EQ(joined[0].y, 0.13);
}

// Records what the hotkeys asked of the run.
struct FakeRun : HotkeyTarget {
  int pauses = 0;
  std::vector<bool> codes;
  void toggle_pause() override { ++pauses; }
  void spawn_code_or_logout(bool new_code) override { codes.push_back(new_code); }
};

constexpr KeySample NONE{};
constexpr KeySample CTRL_SHIFT{.ctrl = true, .shift = true, .any = true};
constexpr KeySample CTRL_SHIFT_H{.ctrl = true, .shift = true, .h = true, .any = true};
constexpr KeySample H{.h = true, .any = true};

// Feeds the tick one sample per 40 ms, as the keys thread's reader would.
struct Keys {
  std::shared_ptr<FakeRun> run = std::make_shared<FakeRun>();
  int lookups = 0;
  KeyState state;
  KeyClock::time_point start{};
  KeyClock::time_point now = start;
  KeysTick tick{[this]() -> std::shared_ptr<HotkeyTarget> {
    ++lookups;
    return run;
  }};

  void feed(std::initializer_list<KeySample> samples) {
    for (const KeySample& s : samples) {
      now += KEYS_TICK;
      tick.step(s, state, now);
    }
  }
};

TEST(KeysTick, PauseFiresOnceForEachPressOfH) {
  Keys held;
  held.feed({CTRL_SHIFT, CTRL_SHIFT_H, CTRL_SHIFT_H, CTRL_SHIFT_H, CTRL_SHIFT});
  EXPECT_EQ(held.run->pauses, 1);

  Keys twice;
  twice.feed({CTRL_SHIFT, CTRL_SHIFT_H, CTRL_SHIFT, CTRL_SHIFT_H, CTRL_SHIFT, NONE});
  EXPECT_EQ(twice.run->pauses, 2);
  EXPECT_EQ(twice.lookups, 2);  // the run is looked up only when a hotkey fires

  // Pressed together on one tick counts too.
  Keys at_once;
  at_once.feed({CTRL_SHIFT_H});
  EXPECT_EQ(at_once.run->pauses, 1);
}

TEST(KeysTick, LetterBeforeCtrlShiftDoesNothing) {
  Keys k;
  k.feed({H, H, CTRL_SHIFT_H, CTRL_SHIFT_H, CTRL_SHIFT, NONE});
  EXPECT_EQ(k.run->pauses, 0);
  EXPECT_EQ(k.lookups, 0);
}

TEST(KeysTick, NewCodeAndLogout) {
  Keys k;
  KeySample n = CTRL_SHIFT, l = CTRL_SHIFT;
  n.n = true;
  l.l = true;
  k.feed({CTRL_SHIFT, n, CTRL_SHIFT, l, l, CTRL_SHIFT});
  EXPECT_EQ(k.run->codes, (std::vector<bool>{true, false}));
  EXPECT_EQ(k.run->pauses, 0);
}

TEST(KeysTick, NoRunDoesNothing) {
  Keys none;
  none.run = nullptr;
  none.feed({CTRL_SHIFT, CTRL_SHIFT_H, CTRL_SHIFT});
  EXPECT_EQ(none.lookups, 1);

  // No way to reach a run at all: still nothing, and the key time is kept.
  KeyState state;
  KeysTick tick{CurrentRun{}};
  tick.step(CTRL_SHIFT_H, state, KeyClock::time_point{} + KEYS_TICK);
  EXPECT_TRUE(state.seconds_since_key(KeyClock::time_point{} + KEYS_TICK));
}

TEST(KeysTick, CtrlShiftHPausesTheRunInTheCurrentRunSlot) {
  test::TestRun run;
  run.start();
  engine::CURRENT_RUN.set(run.shared);
  KeyState state;
  KeysTick tick{current_run_for_keys()};
  tick.step(CTRL_SHIFT_H, state, KeyClock::time_point{} + KEYS_TICK);
  EXPECT_FALSE(run.shared->running);
  EXPECT_EQ(run.desktop->record().notifications, std::vector<NotifyKind>{NotifyKind::Paused});

  // Once the run has ended and cleared the slot, the hotkey finds nothing.
  engine::CURRENT_RUN.clear_if(run.shared.get());
  tick.step(CTRL_SHIFT, state, KeyClock::time_point{} + 2 * KEYS_TICK);
  tick.step(CTRL_SHIFT_H, state, KeyClock::time_point{} + 3 * KEYS_TICK);
  EXPECT_FALSE(run.shared->running);
  EXPECT_EQ(run.desktop->record().notifications.size(), 1u);
}

TEST(KeysTick, KeyTimeIsTheFirstTickThatSeesAKeyDown) {
  Keys k;
  EXPECT_EQ(k.state.seconds_since_key(k.now), std::nullopt);
  k.feed({NONE, H});  // down at 80 ms
  k.feed({H, H, H});  // held: the time stays
  EXPECT_NEAR(*k.state.seconds_since_key(k.now), 0.12, 1e-9);
  k.feed({NONE, CTRL_SHIFT});  // a new press at 280 ms
  EXPECT_NEAR(*k.state.seconds_since_key(k.now), 0.0, 1e-9);
  // A clock read backwards gives 0, never a negative time.
  EXPECT_EQ(*k.state.seconds_since_key(k.start), 0.0);
}

TEST(NotifySound, CountsAndPauses) {
  EXPECT_EQ(notify_sound(NotifyKind::Found), (NotifySound{3, 0.7}));
  EXPECT_EQ(notify_sound(NotifyKind::Paused), (NotifySound{1, 0.3}));
  EXPECT_EQ(notify_sound(NotifyKind::Quarving), (NotifySound{1, 0.3}));
  EXPECT_EQ(notify_sound(NotifyKind::BrowserLogin), (NotifySound{1, 0.3}));
  EXPECT_EQ(notify_sound(static_cast<NotifyKind>(9)), (NotifySound{3, 0.7}));
}

TEST(Corner, BothEdgesOfThePrimaryScreenAtOnce) {
  struct Case {
    Point p;
    bool corner;
  };
  // A 1920x1080 primary screen, with other monitors beside it: their points
  // lie beyond its edges, at x < 0 (left), x >= 1920 (right), y < 0 (above).
  for (Case c : std::vector<Case>{{{0, 0}, true}, {{1919, 0}, true}, {{0, 1079}, true}, {{1919, 1079}, true},
                                  {{0, 540}, false}, {{960, 0}, false}, {{1918, 1078}, false},
                                  {{1920, 500}, false}, {{2500, 0}, false}, {{3839, 1079}, false},
                                  {{1920, 1079}, false}, {{-1, 0}, false}, {{-1920, 500}, false},
                                  {{-5, 2000}, false}, {{0, -1}, false}, {{1919, 1080}, false}})
    EXPECT_EQ(in_corner(c.p, 1920, 1080), c.corner) << c.p.x << ", " << c.p.y;
}

// The emergency stop fires only for a pointer read at a corner: one that
// cannot be read (a locked screen) is waited for, and a stop lets the wait go.
TEST(Corner, AnUnreadablePointerIsWaitedForUntilReadOrTheRunsStop) {
  test::VirtualClock clock;
  auto size = [] { return ScreenSize{1920, 1080}; };
  std::vector<std::optional<Point>> reads;
  auto pointer = [&]() -> std::optional<Point> {
    std::optional<Point> next = reads.front();
    if (reads.size() > 1) reads.erase(reads.begin());
    return next;
  };
  reads = {std::nullopt, std::nullopt, Point{1919, 0}};
  EXPECT_TRUE(pointer_in_corner(pointer, size));
  EXPECT_NEAR(clock.slept(), 0.4, 1e-9);
  reads = {std::nullopt, Point{500, 500}};
  EXPECT_FALSE(pointer_in_corner(pointer, size));

  test::TestRun run;
  run.start();
  engine::CURRENT_RUN.set(run.shared);
  reads = {std::nullopt};
  clock.after(30, [&] { run.shared->stop = true; });
  double before = clock.slept();
  EXPECT_FALSE(pointer_in_corner(pointer, size));
  engine::CURRENT_RUN.clear_if(run.shared.get());
  EXPECT_NEAR(clock.slept() - before, 30, 0.2 + 1e-9);
}

// The run as it meets a locked screen and a second monitor: no fail-safe
// until the pointer is read at a corner of the primary screen.
TEST(Corner, TheRunStopsOnlyForAPointerReadInAPrimaryCorner) {
  test::VirtualClock clock;
  test::TestRun run;
  run.start();
  engine::CURRENT_RUN.set(run.shared);
  test::FakeDesktop& d = *run.desktop;  // its screen: 1280x720

  d.set_cursor(std::nullopt);  // Win+L: the click waits for the user
  clock.after(600, [&] { d.set_cursor(Point{640, 700}); });
  EXPECT_EQ(run.ctx.click_at(300, 200).cut(), std::nullopt);
  EXPECT_GE(clock.slept(), 600);
  EXPECT_EQ(d.record().inputs.back(), test::Input::click(300, 200));

  // A second monitor to the right: its top edge and its left column.
  for (Point elsewhere : {Point{1280, 0}, Point{2000, 0}, Point{1280, 719}, Point{2000, 500}}) {
    d.set_cursor(elsewhere);
    EXPECT_EQ(run.ctx.click_at(300, 200).cut(), std::nullopt) << elsewhere.x << ", " << elsewhere.y;
  }
  d.set_cursor(Point{1279, 0});
  EXPECT_EQ(run.ctx.click_at(300, 200).cut(), Flow::FailSafe);
  engine::CURRENT_RUN.clear_if(run.shared.get());
}

// A capture that never succeeds (a locked desktop) must not hold the run past its stop.
TEST(Capture, RetriesEvery200MsUntilAFrameOrTheRunsStop) {
  test::VirtualClock clock;
  int attempts = 0;
  Frame f = capture_until_stopped([&]() -> std::optional<Frame> {
    if (++attempts < 3) return std::nullopt;
    return Frame(4, 2);
  });
  EXPECT_EQ(f.width, 4u);
  EXPECT_EQ(attempts, 3);
  EXPECT_NEAR(clock.slept(), 0.4, 1e-9);

  test::TestRun run;
  run.start();
  engine::CURRENT_RUN.set(run.shared);
  attempts = 0;
  double before = clock.slept();
  Frame none = capture_until_stopped([&]() -> std::optional<Frame> {
    if (++attempts == 4) run.shared->stop = true;
    return std::nullopt;
  });
  engine::CURRENT_RUN.clear_if(run.shared.get());
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(attempts, 4);
  EXPECT_NEAR(clock.slept() - before, 0.6, 1e-9);
}

TEST(Capture, ScreenBytesBecomeRgbAtAnyLengthAndPlace) {
  // Lengths around the vector steps and two screen rows, each written to
  // every place within a 16-byte block; bytes outside the pixels stay as they
  // were.
  for (std::size_t n : {0, 1, 2, 3, 5, 6, 7, 13, 15, 16, 17, 31, 32, 33, 47, 48, 64, 1366, 1921}) {
    std::vector<std::uint8_t> bgrx(4 * n);
    for (std::size_t i = 0; i < bgrx.size(); ++i) bgrx[i] = std::uint8_t(i * 37 + i / 7);
    std::vector<std::uint8_t> rgb(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
      rgb[3 * i] = bgrx[4 * i + 2];
      rgb[3 * i + 1] = bgrx[4 * i + 1];
      rgb[3 * i + 2] = bgrx[4 * i];
    }
    std::vector<std::uint8_t> buffer(3 * n + 64);
    std::size_t aligned = (16 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 16) % 16;
    for (std::size_t place = aligned; place < aligned + 16; ++place) {
      std::vector<std::uint8_t> expected(buffer.size(), 0xAB);
      std::copy(rgb.begin(), rgb.end(), expected.begin() + std::ptrdiff_t(place));
      std::fill(buffer.begin(), buffer.end(), 0xAB);
      bgrx_to_rgb(bgrx.data(), n, buffer.data() + place);
      EXPECT_EQ(buffer, expected) << n << " pixels at " << place % 16;
    }
  }
}

TEST(CaptureThreads, AStopFromAnotherThreadEndsTheWait) {
  test::TestRun run;
  run.start();
  engine::CURRENT_RUN.set(run.shared);
  std::atomic<int> attempts{0};
  auto capture = std::async(std::launch::async, [&] {
    return capture_until_stopped([&]() -> std::optional<Frame> {
      ++attempts;
      return std::nullopt;
    });
  });
  while (attempts < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  run.shared->shutdown();
  EXPECT_TRUE(capture.get().empty());
  engine::CURRENT_RUN.clear_if(run.shared.get());
}

TEST(RunNotice, EachRunIsToldOnce) {
  RunNotice notice("no text engine");
  notice.tell_current_run();  // no run: kept for the first one

  test::TestRun first, second;
  first.start();
  second.start();
  engine::CURRENT_RUN.set(first.shared);
  notice.tell_current_run();
  notice.tell_current_run();
  engine::CURRENT_RUN.set(second.shared);
  notice.tell_current_run();
  engine::CURRENT_RUN.clear_if(second.shared.get());
  EXPECT_EQ(first.frontend->lines(), std::vector<std::string>{"no text engine"});
  EXPECT_EQ(second.frontend->lines(), std::vector<std::string>{"no text engine"});
}

TEST(SoundThreads, PlayInBackgroundReturnsBeforeTheSoundEnds) {
  std::promise<void> release;
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  play_in_background([go = release.get_future().share(), finished] {
    go.wait();
    finished->set_value();
  });
  EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // still playing
  release.set_value();
  done.wait();
}

TEST(PlatformThreads, ConcurrentFirstCallsShareOneDesktop) {
  std::shared_ptr<Desktop> a, b;
  std::thread one([&] { a = platform(); });
  std::thread two([&] { b = platform(); });
  one.join();
  two.join();
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(platform(), a);
  EXPECT_EQ(OS_TEXT(), a->os_text());
}

}  // namespace
}  // namespace quarv::desktop
