// The debug run: the first encounter of a new setup tries every screen skill
// that catching depends on, once, and reports each as a step.
#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"
#include "base/util.h"
#include "battle/battle.h"
#include "image/picture.h"
#include "image/reader.h"
#include "menu/menu.h"
#include "output/out.h"
#include "output/say.h"
#include "rules/rules.h"
#include "run/quarver.h"
#include "run/run_context.h"
#include "vision/vision.h"

namespace quarv::battle {
namespace {

constexpr std::string_view LABEL = "debug";
constexpr std::size_t SUMMARY_CHARS = 250;
constexpr std::size_t NOTE_CHARS = 1900;
constexpr std::size_t AFTER_ITEM_CHARS = 120;
constexpr double BATTLE_GONE_WAIT = 12;
constexpr double BAG_OPEN_WAIT = 1.5;
constexpr double MENU_BUTTON_WAIT = 6;
constexpr double BAG_LABEL_WAIT = 8;
constexpr double ITEM_WATCH = 8;
constexpr double BAG_CLOSE_WAIT = 6;
constexpr double RUN_GONE = 0.25;
constexpr double SAVE_MENU_WAIT = 2;
// Where the pointer goes at the end, off every button: 1383 units left of and
// 647 below the Mute button's corner.
constexpr RefPoint PARK_SPOT{150, 800};

std::string lower(std::string_view text) { return unicode::to_lower(text); }

// The text to find must be in lower case already, or nothing matches. The whole line has to be
// equal, not just a part of it.
bool has_line(const std::vector<OcrLine>& lines, std::string_view lowered) {
  return std::any_of(lines.begin(), lines.end(), [&](const OcrLine& l) { return lower(l.text) == lowered; });
}

// The pointer leads into the given vector, so it is good only while those lines live unchanged.
const OcrLine* line_reading(const std::vector<OcrLine>& lines, std::string_view lowered) {
  for (const OcrLine& l : lines)
    if (lower(l.text) == lowered) return &l;
  return nullptr;
}

// Takes two signs, the Close button and one of the bag's headings, because "close" alone does not
// show which window is open.
bool bag_seen_open(const std::vector<OcrLine>& lines) {
  return has_line(lines, "close") && std::any_of(lines.begin(), lines.end(), [](const OcrLine& l) {
           std::string n = rules::normalize(l.text);
           return n == "recovers" || n == "backpack" || n == "recover";
         });
}

bool party_shown(const std::vector<OcrLine>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const OcrLine& l) {
    std::string t = lower(l.text);
    return t.starts_with("select a pokemon") || t.starts_with("pokemon party");
  });
}

// A screenshot with the text read from it, kept together so that clicks and checks use positions
// from the same picture.
struct Seen {
  Frame frame;
  std::vector<OcrLine> lines;
};

// Runs its steps in a fixed order and collects them in steps_. A step that goes wrong is recorded
// and the run moves on; only a Flow handed up leaves it without a report.
class DebugRun {
 public:
  DebugRun(RunContext& ctx, const Encounter& encounter, const Frame& frame, const Layout& layout)
      : ctx_(ctx), settings_(ctx.shared->config.clone()), encounter_(encounter), frame_(frame), layout_(layout) {}

  // The order matters: the battle must be gone before the MENU can be used, and wait_battle_gone()
  // also reads the item names that the bag steps need. The bag steps are skipped when the bag did
  // not open, but saving and the report still follow.
  OrFlow<bool> run() {
    start();
    FLOW_TRY(battle_part());
    FLOW_TRY(wait_battle_gone());
    bool bag = FLOW_TRY(open_bag());
    record("MENU > Bag", bag);
    if (bag) {
      FLOW_TRY(favorites());
      for (const std::string& item : {heal_item_, pp_item_}) FLOW_TRY(use_item(item));
      bool closed = FLOW_TRY(close_bag());
      record("the bag closed", closed);
    }
    FLOW_TRY(saving());
    // The spot is given on the reference canvas and turned into screen coordinates by the layout
    // last kept from the battle.
    Point park = layout_.screen_point(PARK_SPOT.x, PARK_SPOT.y);
    FLOW_TRY(ctx_.click_at(park.x, park.y));
    return report();
  }

 private:
  void start() {
    prompt_name_ = reader::name_from_prompt(read_text_in(ctx_, frame_, layout_, MESSAGE_BOX)).value_or("");
    ours_ = prompt_name_.empty() ? settings_.catch_text("sleep_with") : prompt_name_;
    std::string shown = prompt_name_.empty() ? "?" : prompt_name_;
    say(fmt::format("  debug run on {}, {} leading", encounter_.label(), shown));
    Frame crop = quarver::enemy_picture(frame_, layout_);
    ctx_.shared->say->out->send_log_shot(fmt::format("debug run: {}, {} leading", encounter_.text(), shown), crop,
                                         false);
    // The picture is handed over so that a failure here shows the box that was read and not a
    // later screen.
    record("reading the battle", !encounter_.species.empty(), encounter_.text(), crop);
  }

  // The battle's steps; its end on the way is a step of its own.
  Carry battle_part() {
    Carry steps = battle_steps();
    // Only BattleOver is turned into a step that went right, and the run goes on in the overworld.
    // Any other Flow goes up to the caller.
    if (steps.cut() != Flow::BattleOver) return steps;
    record("the battle", true, "it ended");
    return {};
  }

  Carry battle_steps() {
    std::string ball = or_default("first_ball", "Quick Ball");
    std::optional<std::string> used =
        FLOW_TRY(menu::use_bag_item(ctx_, layout_, "Pokeballs", ball, std::nullopt, true));
    record(fmt::format("throwing a {}", ball), used.has_value());
    // A turn is awaited only when the ball was thrown; without a throw the battle menu still waits
    // for an action and the next step can use it.
    if (used) {
      TurnKind kind = FLOW_TRY(turn(fmt::format("the {}'s turn", ball)));
      // Only Turn means that the battle menu is back, so after any other kind the sleep move and
      // running away are left out.
      if (kind != TurnKind::Turn) return {};
    }
    if (rules::names_match(settings_.catch_text("sleep_with"), prompt_name_)) {
      std::string move = or_default("sleep_move", "Yawn");
      MoveUse use = FLOW_TRY(use_move(ctx_, layout_, move));
      record(move, use == MoveUse::Used, move_use_text(use));
      if (use == MoveUse::Used) {
        TurnKind kind = FLOW_TRY(turn(fmt::format("{}'s turn", move)));
        if (kind != TurnKind::Turn) return {};
      }
    }
    bool away = FLOW_TRY(ctx_.run_away(layout_, false, RUN_GONE));
    record("running", away);
    return {};
  }

  OrFlow<TurnKind> turn(const std::string& step) {
    TurnOutcome out = FLOW_TRY(await_turn(ctx_, layout_));
    // Later steps click by this layout, so it follows the latest turn.
    layout_ = out.layout;
    // The end of the battle or a catch is as good as a normal turn here, while Fainted and Timeout
    // make the step fail.
    bool ok = out.kind == TurnKind::Turn || out.kind == TurnKind::Over || out.kind == TurnKind::Caught;
    record(step, ok, turn_summary(out.texts, turn_kind_text(out.kind)));
    return out.kind;
  }

  // Until the Mute button has gone (at most 12 s): the MENU shows only then.
  Carry wait_battle_gone() {
    heal_item_ = settings_.catch_text("heal_item");
    pp_item_ = settings_.catch_text("pp_item");
    double until = util::now_seconds() + BATTLE_GONE_WAIT;
    // Ends as soon as one screenshot lacks the Mute button. When the time runs out the run goes on
    // all the same, and no step is recorded for it.
    while (util::now_seconds() < until && vision::find_mute(ctx_, vision::grab(ctx_), std::nullopt))
      FLOW_TRY(ctx_.sleep(0.15));
    return {};
  }

  Seen look() {
    Frame frame = vision::grab(ctx_);
    // Read before the frame is moved into the result.
    std::vector<OcrLine> lines = vision::read_screen_text(ctx_, frame);
    return {std::move(frame), std::move(lines)};
  }

  OrFlow<bool> open_bag() {
    // The remembered spots get two tries, each with 1.5 s for the bag to show; after that, or when
    // the spots cannot be used, the screen is read instead.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!FLOW_TRY(menu::open_by_spots(ctx_, menu::BAG_SPOT, LABEL))) break;
      double until = util::now_seconds() + BAG_OPEN_WAIT;
      while (util::now_seconds() < until) {
        if (bag_seen_open(look().lines)) return true;
        FLOW_TRY(ctx_.sleep(0.2));
      }
      // The menu is still open, so the click on Bag did not do its work; a second try with the
      // same spots is skipped.
      if (menu::menu_is_open(look().lines)) break;
    }
    return open_bag_by_reading();
  }

  OrFlow<bool> open_bag_by_reading() {
    Seen seen = look();
    // Stays empty when the menu was open from the start, and is then passed on empty to
    // record_menu_spots.
    std::optional<Point> menu_button;
    if (!menu::menu_is_open(seen.lines)) {
      menu_button = FLOW_TRY(menu::wait_for_menu_button(ctx_, MENU_BUTTON_WAIT));
      if (!menu_button) return false;
      vision::trace(ctx_, fmt::format("{}: MENU at ({:.0f}, {:.0f})", LABEL, menu_button->x, menu_button->y));
      FLOW_TRY(ctx_.click_at(menu_button->x, menu_button->y));
    }
    double until = util::now_seconds() + BAG_LABEL_WAIT;
    while (util::now_seconds() < until) {
      FLOW_TRY(ctx_.sleep(0.3));
      // Each round works on a new screenshot, since the menu needs time to appear and the steps
      // below may change the screen.
      seen = look();
      if (vision::find_mute(ctx_, seen.frame, std::nullopt)) return false;  // a battle came in
      // After closing the chat the picture in hand is out of date, so the round starts over with a
      // new one.
      if (FLOW_TRY(menu::close_chat_overlay(ctx_, seen.frame, seen.lines))) continue;
      auto bag = std::find_if(seen.lines.begin(), seen.lines.end(),
                              [](const OcrLine& l) { return rules::normalize(l.text) == "bag"; });
      // A line reading "bag" counts only while the menu is seen open, as the word may stand
      // elsewhere on the screen.
      if (bag == seen.lines.end() || !menu::menu_is_open(seen.lines)) continue;
      Point spot = menu::label_click_spot(bag->x, bag->y, seen.lines, seen.frame.height);
      vision::trace(ctx_, fmt::format("{}: clicking Bag at ({:.0f}, {:.0f})", LABEL, spot.x, spot.y));
      FLOW_TRY(ctx_.click_at(spot.x, spot.y));
      // Saves the spots of this reading, so that open_by_spots can use them next time.
      menu::record_menu_spots(ctx_, seen.frame, seen.lines, menu_button);
      // True here means that the label was clicked; whether the bag came up is not checked again.
      return true;
    }
    std::string where = ctx_.save_debug_shot(seen.frame, fmt::format("{}-menu", LABEL));
    ctx_.shared->say->status(fmt::format("  (couldn't open the Bag from the MENU: {})", where));
    // Whatever the failed tries left open is closed, because saving comes next and needs the menu
    // itself.
    FLOW_TRY(menu::close_leftovers(ctx_));
    return false;
  }

  Carry favorites() {
    std::vector<std::string> balls;
    for (std::string_view key : {"level_ball", "first_ball", "awake_ball", "asleep_ball", "timer_ball", "new_ball"})
      if (std::string b = settings_.catch_text(key); !b.empty()) balls.push_back(std::move(b));
    // Sorted first, because unique drops only neighbours. One ball may serve several settings and
    // should be looked for once.
    std::sort(balls.begin(), balls.end());
    balls.erase(std::unique(balls.begin(), balls.end()), balls.end());
    std::vector<std::string> marked;
    for (const auto& [name, fav] : FLOW_TRY(menu::learn_bag_spots(ctx_, layout_, "Pokeballs", balls)))
      if (fav) marked.push_back(name);
    // The balls are only listed in the log. The two items below are recorded as steps, so one that
    // is not a favorite counts as a failure.
    say(fmt::format("  debug: favorite balls: {}", marked.empty() ? "none" : text::join(marked, ", ")));
    for (const auto& [name, fav] : FLOW_TRY(menu::learn_bag_spots(ctx_, layout_, "Recovers", {heal_item_, pp_item_})))
      record(fmt::format("{} is a favorite", name), fav, fav ? "" : "favorite it in the bag (right click)");
    return {};
  }

  Carry use_item(const std::string& item) {
    std::optional<std::string> used =
        FLOW_TRY(menu::use_bag_item(ctx_, layout_, "Recovers", item, std::string_view(ours_), false));
    std::string outcome;
    if (used) outcome = FLOW_TRY(watch_after_item());
    // The step goes by whether the item was used. What the game answered is only its detail, which
    // is empty when nothing was read.
    record(fmt::format("a {} on {}", item, ours_.empty() ? "?" : ours_), used.has_value(), outcome);
    return {};
  }

  // The game's answer to the item, clicked away, and the party screen it may
  // leave, until the backpack shows again: the first answer read.
  OrFlow<std::string> watch_after_item() {
    std::optional<std::string> outcome;
    // Far enough in the past that the first click on Cancel need not wait out the one-second gap.
    double last_cancel = -1e9;
    double until = util::now_seconds() + ITEM_WATCH;
    while (util::now_seconds() < until) {
      FLOW_TRY(ctx_.sleep(ctx_.platform.step_delay));
      Seen seen = look();
      std::vector<std::string> texts;
      // Shorter pieces are kept out of the trace only; the search for the answer goes over all
      // lines.
      for (const OcrLine& l : seen.lines)
        if (unicode::char_count(l.text) >= 4) texts.push_back(l.text);
      vision::trace(ctx_, fmt::format("bag: after the item: {}",
                                      unicode::take_chars(text::join(texts, ", "), AFTER_ITEM_CHARS)));
      auto answer = std::find_if(seen.lines.begin(), seen.lines.end(),
                                 [](const OcrLine& l) { return menu::item_outcome_re().find(l.text); });
      if (answer != seen.lines.end()) {
        // The first answer is kept, since the same message may be read again on the next round
        // before the click has cleared it.
        if (!outcome) outcome = answer->text;
        FLOW_TRY(ctx_.click_at(answer->x, answer->y));
        continue;
      }
      bool party = party_shown(seen.lines);
      const OcrLine* cancel = line_reading(seen.lines, "cancel");
      // Cancel waits until an answer has been read, so that the party screen is not closed while
      // the item is still being applied. Clicks are at least a second apart to give the screen
      // time to change.
      if (party && outcome && cancel && util::now_seconds() - last_cancel >= 1) {
        last_cancel = util::now_seconds();
        FLOW_TRY(ctx_.click_at(cancel->x, cancel->y));
      } else if (!party && has_line(seen.lines, "close")) {
        // Close without the party screen means that the backpack is back. This also ends the watch
        // when no answer was read.
        break;
      }
    }
    return outcome.value_or("");
  }

  OrFlow<bool> close_bag() {
    bool clicked = false;
    double last_click = -1e9;
    double until = util::now_seconds() + BAG_CLOSE_WAIT;
    while (util::now_seconds() < until) {
      Frame frame = vision::grab(ctx_);
      if (vision::find_mute(ctx_, frame, std::nullopt)) return true;  // an encounter came in
      std::vector<OcrLine> lines = vision::read_screen_text(ctx_, frame);
      const OcrLine* close = line_reading(lines, "close");
      // A missing Close line could be a failed reading, so it counts only after our own click or
      // when the MENU button is found.
      if (!close && (clicked || menu::find_menu_button(frame, lines))) return true;
      bool menu_read = std::any_of(lines.begin(), lines.end(),
                                   [](const OcrLine& l) { return rules::normalize(l.text) == "menu"; });
      vision::trace(ctx_, fmt::format("bag: closing: {}, {}", close ? "Close up" : "Close gone",
                                      menu_read ? "MENU" : "no MENU"));
      // One click a second at most: the button may still be read for a moment after a click that
      // worked.
      if (close && util::now_seconds() - last_click > 1) {
        last_click = util::now_seconds();
        clicked = true;
        FLOW_TRY(ctx_.click_at(close->x, close->y));
      }
      FLOW_TRY(ctx_.sleep(ctx_.platform.step_delay));
    }
    return false;
  }

  // Runs from a battle that came in meanwhile: true when there was one.
  OrFlow<bool> away_from_battle() {
    Look seen = vision::look(ctx_, layout_.mute);
    // No layout means that no battle is on the screen, which is the usual case and not a failure.
    if (!seen.layout) return false;
    say("  debug: an encounter came in: away from it, then the save");
    // Uses the layout just found, as layout_ belongs to the earlier battle.
    FLOW_TRY(ctx_.run_away(*seen.layout, false, RUN_GONE));
    return true;
  }

  Carry saving() {
    // Its answer is not needed here: with or without a battle, the save comes next.
    FLOW_TRY(away_from_battle());
    // Cleared first, so that a value above 0 afterwards can only come from this save.
    ctx_.save_wait = 0;
    bool saved = FLOW_TRY(menu::save_game(ctx_, SAVE_MENU_WAIT));
    // A second try is made only when the first failed without a wait and a battle had come in
    // between. The order of the tests keeps away_from_battle() from running after a save that
    // worked.
    if (!saved && ctx_.save_wait == 0 && FLOW_TRY(away_from_battle()))
      saved = FLOW_TRY(menu::save_game(ctx_, SAVE_MENU_WAIT));
    std::string detail;
    if (!saved && ctx_.save_wait > 0)
      detail = fmt::format("Save answered: wait {} s (saved a little while ago)", ctx_.save_wait);
    // Being told to wait shows that the Save button was reached and answered, so it counts as a
    // success.
    record("saving", saved || ctx_.save_wait > 0, detail);
    // The wait belongs to this test and must not be taken for an answer to a later save.
    ctx_.save_wait = 0;
    return {};
  }

  bool report() {
    std::vector<DebugStep> failed = failed_steps(steps_);
    std::string summary =
        failed.empty() ? fmt::format("debug run: all {} steps went right", steps_.size())
                       : fmt::format("debug run: {} of {} steps went wrong: {}", failed.size(), steps_.size(),
                                     text::join(failed_step_names(failed), "; "));
    say(fmt::format("  {}", summary));
    Out& out = *ctx_.shared->say->out;
    // Sends on what the steps have queued before the closing note is added.
    out.flush();
    std::string note = fmt::format("{}\n{}", summary, text::join(step_lines(steps_), "\n"));
    // The summary with the failed steps stands first, so a cut at 1900 characters takes from the
    // end of the full list.
    out.note(unicode::take_chars(note, NOTE_CHARS));
    return failed.empty();
  }

  std::string or_default(std::string_view key, std::string_view fallback) const {
    std::string value = settings_.catch_text(key);
    return value.empty() ? std::string(fallback) : value;
  }

  void record(std::string_view name, bool ok, std::string_view detail = "",
              const std::optional<Frame>& picture = std::nullopt) {
    ctx_.record_debug_step(steps_, name, ok, detail, picture);
  }

  void say(std::string_view text) { ctx_.shared->say->say(text); }

  RunContext& ctx_;
  const Config settings_;
  // The encounter and the frame are only referred to and must outlive the run; the layout is a
  // copy because turn() replaces it.
  const Encounter& encounter_;
  const Frame& frame_;
  Layout layout_;
  std::string prompt_name_, ours_;
  std::string heal_item_, pp_item_;
  std::vector<DebugStep> steps_;
};

// record_debug_step at the end calls this as battle::detail_suffix. It has internal linkage, so
// the two must stay in the same source file.
std::string detail_suffix(std::string_view detail) {
  return detail.empty() ? "" : fmt::format(" ({})", detail);
}

}  // namespace

OrFlow<bool> debug_run(RunContext& ctx, const Encounter& encounter, const Frame& frame, const Layout& layout) {
  return DebugRun(ctx, encounter, frame, layout).run();
}

std::string turn_summary(const std::vector<std::string>& texts, std::string_view kind) {
  // The kind comes first, so cutting a long summary costs only message text: kind "turn" with
  // texts A and B gives "turn: A / B".
  std::string summary(kind);
  if (!texts.empty()) summary += ": " + text::join(texts, " / ");
  return std::string(unicode::take_chars(summary, SUMMARY_CHARS));
}

std::vector<DebugStep> failed_steps(const std::vector<DebugStep>& steps) {
  std::vector<DebugStep> failed;
  std::copy_if(steps.begin(), steps.end(), std::back_inserter(failed), [](const DebugStep& s) { return !s.ok; });
  return failed;
}

std::vector<std::string> failed_step_names(const std::vector<DebugStep>& failed) {
  std::vector<std::string> names;
  for (const DebugStep& s : failed) names.push_back(s.name + detail_suffix(s.detail));
  return names;
}

std::vector<std::string> step_lines(const std::vector<DebugStep>& steps) {
  std::vector<std::string> lines;
  for (const DebugStep& s : steps)
    lines.push_back(fmt::format("{} {}{}", s.ok ? "✓" : "✗", s.name, s.detail.empty() ? "" : ": " + s.detail));
  return lines;
}

}  // namespace quarv::battle

namespace quarv {

void RunContext::record_debug_step(std::vector<battle::DebugStep>& steps, std::string_view name, bool ok,
                                   std::string_view detail, const std::optional<Frame>& picture) {
  // Stored before anything is sent, so the step is in the list whatever the reporting does.
  steps.push_back({std::string(name), ok, std::string(detail)});
  std::string suffix = battle::detail_suffix(detail);
  shared->say->say(fmt::format("  debug: {}: {}{}", name, ok ? "ok" : "FAILED", suffix));
  if (timings) shared->say->say(fmt::format("    [{}]", timings->report()));
  // Steps that went right end here; the picture is taken, sent and kept for failures only.
  if (ok) return;
  // Without a picture from the caller this shows the screen at the time of the report, a little
  // after the failure itself.
  Frame shot = picture ? *picture : vision::grab(*this);
  shared->say->out->send_log_shot(fmt::format("debug run: {} went wrong{}", name, suffix), shot, true);
  std::string where = keep_debug_picture(picture::encode_png(shot), "debug-run");
  shared->say->say(fmt::format("    (the screen then: {})", where));
}

}  // namespace quarv
