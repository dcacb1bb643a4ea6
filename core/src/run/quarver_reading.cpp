// Reading the encounter of a battle on screen: the platform's settle time,
// then the box watch, which keeps looking while it closes a chat over the
// enemy's box, calibrates the layout when it must, and reads the box until the
// readings agree or the battle goes away.
#include <array>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "base/util.h"
#include "image/px.h"
#include "output/say.h"
#include "run/pass.h"
#include "run/quarver.h"
#include "run/shared_state.h"

namespace quarv::quarver {
namespace {

constexpr double LOOK_WAIT = 0.1;
constexpr double GONE_AFTER = 1;
constexpr double TROUBLE_AFTER = 15;
constexpr double FIT_EVERY = 2;
constexpr double FIT_UNREAD_AFTER = 3;
// Chat closing: with its button found and open, and with no button seen but
// the area over the box bright with chat.
constexpr double CHAT_OPEN_EVERY = 2.5;
constexpr int CHAT_OPEN_CLICKS = 4;
constexpr double CHAT_UNSEEN_EVERY = 5;
constexpr int CHAT_UNSEEN_CLICKS = 2;
constexpr double PARK_AGAIN_AFTER = 2.5;
constexpr std::size_t DIAGNOSED_READINGS = 3;

constexpr RefPoint PARK{1550, 960};
constexpr RefPoint CHAT_BUTTON_GUESS{185, 82};

// What a look with the Mute button shows of the battle.
struct BattleView {
  bool menu_up = false;
  int band = 0;  // px::chat_band_state
  bool chat_on_box = false;
  bool box_ok = false;
};

BattleView view_of(const Frame& frame, const Layout& layout) {
  BattleView v;
  v.menu_up = px::battle_menu_up(frame, layout);
  v.band = px::chat_band_state(frame);
  v.chat_on_box = v.band != 0 && px::chat_covers_box(frame, layout);
  v.box_ok = v.menu_up && !v.chat_on_box && px::enemy_box_visible(frame, layout);
  return v;
}

class BoxWatch {
 public:
  BoxWatch(RunContext& ctx, PixelRect mute)
      : ctx_(ctx),
        watch_(ctx.shared->options.watch),
        started_at_(util::now_seconds()),
        force_fit_(ctx.calibrate_next || ctx.shared->recalibrate),
        hint_(mute) {}

  // The accepted reading, none when the battle went away, or a Flow.
  OrFlow<std::optional<BoxReading>> run() {
    while (true) {
      Look look = vision::look(ctx_, hint_);
      if (!look.layout) {
        if (showed_last_) gone_since_ = util::now_seconds();
        showed_last_ = false;
        if (util::now_seconds() - gone_since_ > GONE_AFTER) return std::optional<BoxReading>();
        FLOW_TRY(ctx_.sleep(LOOK_WAIT));
        continue;
      }
      showed_last_ = true;
      hint_ = look.layout->mute;
      std::optional<BoxReading> accepted;
      bool read = false;
      bool refitted = FLOW_TRY(watch_one(look, accepted, read));
      // After a reading or a new fit the next look follows at once, yet the
      // stop and pause flags are tested after every look: a stop while the
      // box is read hands no encounter on.
      FLOW_TRY(ctx_.sleep(read || refitted ? 0 : LOOK_WAIT));
      if (accepted) return accepted;
    }
  }

 private:
  // One look with the Mute button: true when a new fit was adopted.
  OrFlow<bool> watch_one(const Look& look, std::optional<BoxReading>& accepted, bool& read) {
    const Layout& layout = *look.layout;
    if (!watch_) ctx_.ensure_roblox();
    BattleView view = view_of(look.frame, layout);
    if (!watch_) FLOW_TRY(close_chat(layout, look.frame, view));
    if (ctx_.timings) {
      vision::trace(ctx_, fmt::format("read: {}{}{}", view.menu_up ? "menu" : "no menu yet",
                                      view.chat_on_box ? ", chat" : "",
                                      view.menu_up && !view.box_ok ? ", box covered" : ""));
    }
    if (fit_due(view) && fit(look)) return true;
    if (view.box_ok) {
      read = true;
      accepted = take_reading(look);
      if (accepted) return false;
    }
    long_wait(look, view, read);
    if (!watch_) FLOW_TRY(anti_afk_click(ctx_, layout));
    return false;
  }

  // True when a fit was adopted.
  bool fit(const Look& look) {
    last_fit_at_ = util::now_seconds();
    if (!calibrate(ctx_, look.frame, look.layout->mute, force_fit_)) return false;
    force_fit_ = false;
    return true;
  }

  bool fit_due(const BattleView& view) const {
    double now = util::now_seconds();
    if (!(now - last_fit_at_ > FIT_EVERY)) return false;
    return force_fit_ || !ctx_.calibrated || (!view.box_ok && now - started_at_ > FIT_UNREAD_AFTER);
  }

  Carry close_chat(const Layout& layout, const Frame& frame, const BattleView& view) {
    double since = util::now_seconds() - last_chat_action_at_;
    if (view.band == 2 && view.chat_on_box && since > CHAT_UNSEEN_EVERY)
      FLOW_TRY(try_chat_close(layout, frame, view, CHAT_UNSEEN_CLICKS));
    else if (view.band == 1 && since > CHAT_OPEN_EVERY)
      FLOW_TRY(try_chat_close(layout, frame, view, CHAT_OPEN_CLICKS));
    if (view.chat_on_box && util::now_seconds() - last_chat_action_at_ > PARK_AGAIN_AFTER)
      FLOW_TRY(ctx_.park_pointer(layout.screen_x(PARK.x), layout.screen_y(PARK.y)));
    return {};
  }

  Carry try_chat_close(const Layout& layout, const Frame& frame, const BattleView& view, int limit) {
    if (chat_closes_ >= limit) return {};
    ctx_.shared->say->status(fmt::format("  closing the chat{}", view.chat_on_box ? ", it covers the enemy's box" : ""));
    Point at{layout.screen_x(CHAT_BUTTON_GUESS.x), layout.screen_y(CHAT_BUTTON_GUESS.y)};
    if (std::optional<PixelRect> button = px::find_chat_button(frame))
      at = {button->x1 - 0.6 * button->height(), (button->y0 + button->y1) * 0.5};
    FLOW_TRY(ctx_.click_at(at.x, at.y));
    FLOW_TRY(ctx_.park_pointer(layout.screen_x(PARK.x), layout.screen_y(PARK.y)));
    ++chat_closes_;
    last_chat_action_at_ = util::now_seconds();
    return {};
  }

  // A reading of the box, and the encounter when the readings now agree.
  std::optional<BoxReading> take_reading(const Look& look) {
    keep_reading(readings_, vision::read_enemy_box(ctx_, look.frame, *look.layout));
    std::optional<Encounter> agreed = agreed_encounter(readings_);
    if (ctx_.timings) vision::trace(ctx_, fmt::format("read: {}{}", readings_.back().text(), agreed ? " (agrees: done)" : ""));
    if (!agreed) {
      agreed = nameless_encounter(readings_, nameless_since_, util::now_seconds());
      if (!agreed) return std::nullopt;
      ctx_.shared->say->status(fmt::format("  (the name won't read: going by the rest, {})", agreed->text()));
    }
    ctx_.log_box_readings(readings_);
    return BoxReading{*agreed, look.frame, *look.layout, readings_, std::nullopt};
  }

  // Once a box watch, after 15 s without an accepted reading: why, a line
  // that helps to see why, and the trouble report.
  void long_wait(const Look& look, const BattleView& view, bool read) {
    if (trouble_reported_ || !(util::now_seconds() - started_at_ > TROUBLE_AFTER)) return;
    std::string_view reason = view.chat_on_box ? "chat is covering the enemy's box"
                              : view.menu_up   ? "can't read the enemy's box"
                                               : "no Fight/Run menu";
    if (!view.chat_on_box && view.menu_up)
      ctx_.shared->say->status(box_diagnosis(look, read));
    else if (!view.menu_up)
      ctx_.shared->say->status(menu_diagnosis(look));
    ctx_.report_trouble(fmt::format("{} for 15 s, waiting", reason), look.frame);
    trouble_reported_ = true;
  }

  std::string box_diagnosis(const Look& look, bool read) {
    const Layout& layout = *look.layout;
    double factor = layout.scale < 1 ? 1 / layout.scale : 1.0;
    std::vector<std::string> lines, recent;
    for (const OcrLine& line : vision::ocr_region(ctx_, look.frame, layout.placed_rect(px::ENEMY_BOX), factor))
      lines.push_back(fmt::format("{} at ({:.2f}, {:.2f})", line.text, line.x, line.y));
    for (auto it = readings_.rbegin(); it != readings_.rend() && recent.size() < DIAGNOSED_READINGS; ++it)
      recent.push_back(it->text());
    return fmt::format("  (the box{}: {}; read as: {})", read ? "" : ", not quite in sight", text::join(lines, ", "),
                       recent.empty() ? "nothing yet" : text::join(recent, " / "));
  }

  static std::string menu_diagnosis(const Look& look) {
    const Layout& layout = *look.layout;
    std::vector<std::string> colours;
    for (const MenuButton& b : px::BATTLE_MENU_BUTTONS) {
      PixelRect area = layout.screen_rect(b.box, look.frame.width, look.frame.height);
      auto m = px::median_colour(look.frame, area).value_or(std::array<double, 3>{0, 0, 0});
      colours.push_back(fmt::format("{} {:.0f},{:.0f},{:.0f}", b.name, m[0], m[1], m[2]));
    }
    const PixelRect& mute = layout.mute;
    return fmt::format("  (the Mute button at ({}, {}) {}x{}, fit {:.3f} x {:.3f}; the menu's colors: {})", mute.x0,
                       mute.y0, mute.width(), mute.height(), layout.calibration.sx, layout.calibration.sy,
                       text::join(colours, "; "));
  }

  RunContext& ctx_;
  const bool watch_;
  const double started_at_;
  bool force_fit_;
  PixelRect hint_;
  std::vector<Encounter> readings_;
  double last_fit_at_ = 0;
  int chat_closes_ = 0;
  double last_chat_action_at_ = 0;
  bool showed_last_ = true;  // the box watch's first look counts as after one that showed the button
  double gone_since_ = 0;
  bool trouble_reported_ = false;
  std::optional<double> nameless_since_;
};

}  // namespace

OrFlow<std::optional<BoxReading>> read_encounter(RunContext& ctx, LoopKept& kept, const Look& look) {
  if (!look.layout) return std::optional<BoxReading>();
  double now = util::now_seconds();
  if (!kept.settling) {
    kept.first_sight_at = now;
    if (ctx.shared->options.timings && !ctx.timings) {
      ctx.timings = Timings::start();
      ctx.timing_from_mute = true;
      vision::trace(ctx, "Mute seen");
    }
  }
  if (ctx.platform.settle > now - kept.first_sight_at) {
    kept.settling = true;
    FLOW_TRY(ctx.sleep(LOOK_WAIT));
    return std::optional<BoxReading>();
  }

  std::optional<BoxReading> accepted = FLOW_TRY(BoxWatch(ctx, look.layout->mute).run());
  ctx.calibrate_next = false;
  ctx.shared->recalibrate = false;
  if (!accepted) {
    // The button is out of sight: the next battle has a first sighting of its own.
    kept.settling = false;
    return accepted;
  }
  if (ctx.timing_from_mute && ctx.timings) accepted->seen_and_read = ctx.timings->report();
  return accepted;
}

}  // namespace quarv::quarver
