// Leaving a battle by its Run button, waiting out a battle the user fights,
// and holding a wanted encounter with keep-alive clicks until the user is back.
#include <cmath>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "base/util.h"
#include "image/px.h"
#include "output/say.h"
#include "run/run_context.h"
#include "run/shared_state.h"
#include "vision/vision.h"

namespace quarv {
namespace {

constexpr RefPoint RUN_BUTTON{1568, 1070};
constexpr RefPoint PARK{1550, 960};

constexpr double RUN_GIVE_UP = 20;
constexpr double RUN_AGAIN_AFTER = 2.5;
constexpr double RUN_LOOK_EVERY = 0.15;
constexpr double PAUSED_POLL = 0.2;

constexpr double MUTE_GONE_AFTER = 1;
constexpr double MUTE_POLL = 0.2;

constexpr double HOLD_DEFAULT = 5;
constexpr double HOLD_POLL = 0.1;
constexpr double POINTER_MOVED = 4;  // |dx| + |dy| in pixels
constexpr int ENDED_AFTER_MISSES = 3;
constexpr double MISS_WAIT = 0.4;

bool active(const SharedState& shared) { return shared.running && !shared.remote; }

// The seconds between keep-alive clicks from the settings: any number above
// 0, a slow keep-alive too; anything else gives the default, said once a run
// when the entry is there.
double hold_seconds(RunContext& ctx, std::string_view word) {
  const Json& raw = ctx.shared->config.raw;
  auto it = raw.find("keepalive_seconds");
  if (it == raw.end()) return HOLD_DEFAULT;
  if (it->is_number()) {
    double v = it->get<double>();
    if (std::isfinite(v) && v > 0) return v;
  }
  if (!ctx.keepalive_setting_noted) {
    ctx.keepalive_setting_noted = true;
    ctx.shared->say->say(fmt::format("  (keepalive_seconds {} is not a number of seconds above 0: {} every {} s)",
                                     it->dump(), word, HOLD_DEFAULT));
  }
  return HOLD_DEFAULT;
}

Point screen_point(const Layout& layout, RefPoint p) { return {layout.screen_x(p.x), layout.screen_y(p.y)}; }

// How long the Mute button has been missing, from the first look of a run of
// looks without it.
class Missing {
 public:
  // Notes a look: the seconds since the first miss, 0 with the button in sight.
  double note(bool seen) {
    if (seen) {
      missing_ = false;
      return 0;
    }
    double now = util::now_seconds();
    if (!missing_) since_ = now;
    missing_ = true;
    return now - since_;
  }

 private:
  bool missing_ = false;
  double since_ = 0;
};

}  // namespace

Carry RunContext::park_pointer(double x, double y) {
  if (desktop->cursor_in_corner()) return Flow::FailSafe;
  desktop->move_to(x, y);
  return {};
}

OrFlow<bool> RunContext::run_away(const Layout& battle, bool go_on_when_taken_over, double gone_seconds) {
  double start = util::now_seconds();
  Layout layout = battle;
  bool clicked = false;  // a Run click was made
  double last_run_click = 0;
  Missing gone;
  std::optional<Frame> picture;
  while (true) {
    if (util::now_seconds() - start >= RUN_GIVE_UP) {
      if (picture) report_trouble("still in the encounter 20 s after clicking Run", *picture);
      return false;
    }
    while (!shared->running && !shared->remote) FLOW_TRY(sleep(PAUSED_POLL));
    if (shared->remote && !go_on_when_taken_over) return false;

    Look look = vision::look(*this, layout.mute);
    picture = look.frame;
    if (gone.note(look.layout.has_value()) > gone_seconds) return true;
    if (look.layout) {
      layout = *look.layout;
      double now = util::now_seconds();
      if (px::battle_menu_up(look.frame, layout) && (!clicked || now - last_run_click > RUN_AGAIN_AFTER)) {
        if (clicked) shared->say->status("  run failed, trying again");
        Point run = screen_point(layout, RUN_BUTTON), park = screen_point(layout, PARK);
        FLOW_TRY(click_at(run.x, run.y));
        FLOW_TRY(park_pointer(park.x, park.y));
        clicked = true;
        last_run_click = now;
      }
    }
    FLOW_TRY(sleep(RUN_LOOK_EVERY));
  }
}

Carry RunContext::run_handed_over(const Layout& layout) {
  shared->in_battle = true;
  OrFlow<bool> ran = run_away(layout, false, 0.5);
  shared->in_battle = false;
  if (ran || ran.flow() != Flow::Paused) return ran.cut();
  say_cut_short();
  return {};
}

void RunContext::say_cut_short() {
  shared->say->say(shared->remote ? "  taken over mid-battle" : "  switched off mid-battle: it's yours");
}

Carry RunContext::wait_mute_back(const Layout& layout) {
  Missing missing;
  while (true) {
    Frame frame = vision::grab(*this);
    if (missing.note(vision::find_mute(*this, frame, layout.mute).has_value()) > MUTE_GONE_AFTER) return {};
    FLOW_TRY(sleep(MUTE_POLL));
  }
}

Carry RunContext::keep_alive(const Layout& layout) {
  std::string_view word = platform.touch ? "tapping" : "clicking";
  double hold = hold_seconds(*this, word);
  double start = util::now_seconds();
  Point park = screen_point(layout, PARK);

  // True when the user is back, the encounter ended, or the run was paused or
  // taken over: the hold ends.
  auto one_pass = [&]() -> OrFlow<bool> {
    if (shared->remote) return true;
    FLOW_TRY(click_at(park.x, park.y));
    double clicked = util::now_seconds();
    std::optional<Point> anchor = desktop->cursor_pos();
    while (util::now_seconds() - clicked < hold) {
      FLOW_TRY(sleep(HOLD_POLL));
      if (!active(*shared)) return true;
      std::optional<Point> now_at = desktop->cursor_pos();
      bool moved = anchor && now_at && std::abs(now_at->x - anchor->x) + std::abs(now_at->y - anchor->y) > POINTER_MOVED;
      std::optional<double> since_key = desktop->seconds_since_key();
      bool typed = since_key && *since_key < util::now_seconds() - start;
      if (moved || typed) {
        shared->say->say(fmt::format("  you're back: stopped {}.", word));
        return true;
      }
    }
    for (int miss = 1;; ++miss) {
      Frame frame = vision::grab(*this);
      if (vision::find_mute(*this, frame, layout.mute)) break;
      FLOW_TRY(sleep(MISS_WAIT));
      if (miss == ENDED_AFTER_MISSES) {
        shared->say->say("  the encounter ended.");
        return true;
      }
    }
    return !shared->running;
  };

  if (shared->running) {
    while (!FLOW_TRY(one_pass())) {
    }
  }
  if (active(*shared)) {
    shared->running = false;
    desktop->notify(NotifyKind::Paused);
    shared->say->say(fmt::format("|| paused. {} to quarv again.", platform.pause_key));
    shared->publish_state();
  }
  return {};
}

}  // namespace quarv
