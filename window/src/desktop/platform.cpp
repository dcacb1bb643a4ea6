/*
 * Creates the process's desktop with its keys thread and holds the waiting, corner and
 * notification logic built around the current run. Captures and pointer reads both go through one
 * retry loop, which looks up the current run anew after each failed attempt, so a stop ends the
 * wait and a run that starts meanwhile is noticed.
 */
#include "desktop/platform.h"

#include <system_error>
#include <thread>

#include "base/clock.h"
#include "base/fault.h"
#include "base/util.h"
#include "process/current_run.h"
#include "output/say.h"

namespace quarv::desktop {
namespace {

std::shared_ptr<Desktop> create() {
  // One key state with two holders: the thread writes the press times and the desktop made below
  // reads them.
  auto keys = std::make_shared<KeyState>();
  try {
    std::thread([keys, reader = make_key_reader(), run = current_run_for_keys()]() mutable {
      util::name_thread("keys");
      keys_thread_main(keys, std::move(reader), std::move(run));
    }).detach();
  } catch (const std::system_error&) {
    fault("a thread for the keys");
  }
  return make_platform_desktop(std::move(keys));
}

}  // namespace

CurrentRun current_run_for_keys() {
  // Looked up at each call, not when the function is made, so a hotkey acts on the run of that
  // moment.
  return []() -> std::shared_ptr<HotkeyTarget> { return engine::CURRENT_RUN.get(); };
}

std::shared_ptr<Desktop> platform() {
  // Lives until the process ends, as its keys thread does: never destroyed
  // under a thread that may still use it.
  static const auto* instance = new std::shared_ptr<Desktop>(create());
  return *instance;
}

const std::string& OS_TEXT() {
  static const std::string text = platform()->os_text();
  return text;
}

NotifySound notify_sound(NotifyKind kind) {
  switch (kind) {
    case NotifyKind::Paused:
    case NotifyKind::Quarving:
    case NotifyKind::BrowserLogin:
      return {1, 0.3};
    case NotifyKind::Found:
      break;
  }
  // A found encounter, and any kind this build does not know, sounds three times.
  return {3, 0.7};
}

void play_in_background(std::function<void()> play) {
  try {
    std::thread(std::move(play)).detach();
  } catch (const std::system_error&) {
  }
}

bool retry_until_stopped(const std::function<bool()>& attempt) {
  constexpr double RETRY = 0.2;
  for (;;) {
    if (attempt()) return true;
    std::shared_ptr<SharedState> run = engine::CURRENT_RUN.get();
    // Without a run there is no stop to wait for, so this only sleeps and tries again; false can
    // come only while a run is current.
    if (!run) {
      clock::current().sleep(RETRY);
      continue;
    }
    // The word is read before the flag: a stop between the two still wakes us.
    std::uint32_t seen = run->wake.value();
    if (run->stop) return false;
    // Returns early if the word no longer equals the value seen, otherwise after 0.2 seconds at
    // the latest.
    run->wake.wait(seen, RETRY);
  }
}

Frame capture_until_stopped(const std::function<std::optional<Frame>()>& attempt) {
  Frame frame;
  // The result can be ignored: after a stop nothing was assigned and the frame is still empty.
  retry_until_stopped([&] {
    std::optional<Frame> got = attempt();
    if (got) frame = std::move(*got);
    return got.has_value();
  });
  return frame;
}

bool in_corner(Point pointer, double width, double height) {
  bool on_primary = pointer.x >= 0 && pointer.x < width && pointer.y >= 0 && pointer.y < height;
  // On a 1920 x 1080 screen x = 1919 is the right edge, so (1919, 0) is a corner, while (1920, 0)
  // fails the test above as a point off this screen.
  bool side = pointer.x <= 0 || pointer.x >= width - 1;
  bool end = pointer.y <= 0 || pointer.y >= height - 1;
  return on_primary && side && end;
}

bool pointer_in_corner(const std::function<std::optional<Point>()>& read,
                       const std::function<ScreenSize()>& screen) {
  std::optional<Point> pointer;
  // The assignment keeps the successful reading for use below; on false the pointer is empty and
  // must not be dereferenced.
  if (!retry_until_stopped([&] { return (pointer = read()).has_value(); })) return false;
  ScreenSize size = screen();
  return in_corner(*pointer, size.width, size.height);
}

void RunNotice::tell_current_run() {
  std::shared_ptr<SharedState> run = engine::CURRENT_RUN.get();
  if (!run) return;
  {
    std::lock_guard hold(lock_);
    // Compares ownership, not addresses: a new run placed where an ended one lay still counts as
    // another, and the weak reference does not keep the old run alive.
    bool same = !told_.owner_before(run) && !run.owner_before(told_);
    if (same) return;
    // Marked before the text is said, so a second thread arriving now finds the run already told;
    // the saying itself happens outside the lock.
    told_ = run;
  }
  run->say->say(text_);
}

}  // namespace quarv::desktop
