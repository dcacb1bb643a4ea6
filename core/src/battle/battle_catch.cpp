// The catch plan: one wild battle played turn by turn, healing, the sleep
// move and the ball the turn calls for, until the Pokemon is caught or the
// plan gives out.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"
#include "battle/battle.h"
#include "image/px.h"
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

// Counts over the whole battle: heals_ is not set back between turns.
constexpr int MOST_HEALS = 5;
constexpr double HIDDEN_BOX_PAUSE = 1;
constexpr double SECOND_READING_AFTER = 0.4;
constexpr std::string_view BALL_TAB = "Pokeballs";
constexpr std::string_view HEAL_TAB = "Recovers";

// Turns a setting into a count without an out-of-range cast, which would be undefined. The negated
// test also sends NaN to 0, 2.9 becomes 2, and the large constant rounds to 2^64 as a double, so
// the cast below it fits.
std::uint64_t ball_limit(double n) {
  if (!(n > 0)) return 0;
  if (n >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(n);
}

// The same for 32 bits; here the upper bound is exact as a double, so clamping to it is enough.
std::uint32_t turn_limit(double n) {
  if (!(n > 0)) return 0;
  return static_cast<std::uint32_t>(std::min(n, 4294967295.0));
}

bool has_name(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Our HP as a fraction: the bar, else the numbers in our box.
std::optional<double> hp_on(RunContext& ctx, const Frame& frame, const Layout& layout) {
  if (std::optional<double> fill = hp_bar_fill(frame, layout)) return fill;
  return hp_fraction_from_text(read_text_in(ctx, frame, layout, OUR_BOX));
}

std::string turn_detail(std::uint64_t balls, const std::vector<std::string>& throws, std::uint32_t turns) {
  return fmt::format("{} ball(s), last {}, {} turns", balls, throws.empty() ? "-" : throws.back(), turns);
}

// A turn's part: none when the plan goes on, else how it ended.
using Step = OrFlow<std::optional<CatchOutcome>>;

// A Step has three states: a Flow to hand up, an outcome that ends the plan, or an empty optional
// that lets it go on.
Step ended(std::string kind, std::string detail) {
  return std::optional<CatchOutcome>(CatchOutcome{std::move(kind), std::move(detail)});
}
Step go_on() { return std::optional<CatchOutcome>(); }

// Holds one battle's state between turns. Each turn acts on frame_ and layout_ as the last wait
// left them, then waits, which renews both and counts the turn.
class Plan {
 public:
  Plan(RunContext& ctx, const Encounter& encounter, const Frame& frame, const Layout& layout, bool real,
       CatchProgress& progress)
      : ctx_(ctx),
        settings_(ctx.shared->config.clone()),
        caller_(encounter),
        enemy_(encounter),
        frame_(frame),
        layout_(layout),
        progress_(progress) {
    // The battle menu's prompt names our Pokemon; the "lead" setting stands in when it cannot be
    // read. The name later decides the sleep plan and who gets the healing item.
    std::optional<std::string> prompt = reader::name_from_prompt(read_text_in(ctx, frame, layout, MESSAGE_BOX));
    ours_ = prompt ? *prompt : settings_.catch_text("lead");
    legendary_ = rules::value_matches(Json("legendary"), Json(encounter.species));
    // With a limit of 0 the plan gives up when it first comes to throw a ball.
    balls_limit_ = ball_limit(settings_.catch_number(legendary_ ? "legendary_max_balls" : "max_balls", 0));
    turns_limit_ = turn_limit(settings_.catch_number(legendary_ ? "legendary_max_turns" : "max_turns", 0));
    std::string new_ball = settings_.catch_text("new_ball");
    // Left empty outside a real catch, which also lets act() heal on the opening turn.
    balls_.first_ball = real ? settings_.catch_text("first_ball") : "";
    balls_.asleep_ball = settings_.catch_text("asleep_ball");
    balls_.awake_ball = settings_.catch_text("awake_ball");
    if (!encounter.owned && !new_ball.empty()) balls_.new_ball = new_ball;
    balls_.timer_ball = settings_.catch_text("timer_ball");
    balls_.timer_after = settings_.catch_number("timer_after", 9);
    balls_.sleep_move = settings_.catch_text("sleep_move");
    balls_.guard_move = settings_.catch_text("guard_move");
    heal_below_ = settings_.catch_number("heal_below", 0.4);
  }

  OrFlow<CatchOutcome> play() {
    say(fmt::format("  catching {} Lv{} with {}: up to {} balls, {} turns{}{}", caller_.label(),
                    caller_.level.empty() ? "?" : caller_.level, ours_.empty() ? "?" : ours_, balls_limit_,
                    turns_limit_, legendary_ ? " (legendary)" : "",
                    caller_.owned ? ""
                                  : fmt::format(", not caught before: {}", balls_.new_ball.value_or("same balls"))));
    for (;;) {
      std::optional<CatchOutcome> end = FLOW_TRY(turn());
      if (end) return *end;
    }
  }

 private:
  // One turn: none when the plan goes on with the next.
  Step turn() {
    // Looked at only between turns, so a turn already begun is played to its end before the
    // website gets the battle.
    if (ctx_.shared->remote) {
      say("  taken over mid-battle");
      return ended("taken over", fmt::format("{} ball(s), {} turns", throws_.size(), turns_));
    }
    std::optional<double> hp = hp_on(ctx_, frame_, layout_);
    say(fmt::format("  turn {}: {} at {}, {} {}{}", turns_ + 1, ours_.empty() ? "ours" : ours_,
                    hp ? fmt::format("{}%", std::lround(*hp * 100)) : "? HP", enemy_.species,
                    enemy_.status.empty() ? "no status" : enemy_.status, drowsy_ ? ", drowsy" : ""));
    // An outcome from here means no turn is running, so there is nothing to wait for. Otherwise
    // the action has used up our turn and wait() must follow.
    std::optional<CatchOutcome> end = FLOW_TRY(act(hp));
    if (end) return end;
    return wait();
  }

  // Heals, uses a move or throws a ball; an outcome when the plan ends here.
  Step act(std::optional<double> hp) {
    // The first ball goes before healing, because choose_ball offers it only while no turn is
    // complete.
    bool first_turn = turns_ == 0 && !balls_.first_ball.empty();
    if (!first_turn && hp && *hp < heal_below_ && heals_ < MOST_HEALS) {
      // A low reading must be repeated on a new screenshot before an item is spent: with a limit
      // of 0.4, readings of 0.35 and then 0.6 do not heal, nor does a second one that fails.
      std::optional<double> again = hp_on(ctx_, vision::grab(ctx_), layout_);
      if (again && *again < heal_below_) return heal();
    }
    // Asked anew each turn, since ours_ changes when our Pokemon faints and out_of_pp may have
    // gained an entry.
    bool sleep_plan = rules::names_match(settings_.catch_text("sleep_with"), ours_) && ctx_.out_of_pp.empty();
    BallChoice choice = choose_ball(balls_, turns_, enemy_.status, said_status_, sleep_plan, drowsy_);
    if (!choice.move.empty()) {
      MoveUse use = FLOW_TRY(use_move(ctx_, layout_, choice.move));
      if (use == MoveUse::Used) {
        // Sleep move and guard move alternate through this flag: the first use sets it, so
        // choose_ball names the guard move next, and using that one clears it again.
        drowsy_ = !drowsy_;
        return go_on();
      }
      if (use == MoveUse::NoPp) ctx_.mark_out_of_pp(ours_, choice.move);
      // A move not on the list left the list open: the ball needs the battle menu.
      if (use == MoveUse::NoMenu) (void)FLOW_TRY(leave_move_list(ctx_, layout_));
      // No turn was spent, so the same turn still needs an action. Without the sleep plan
      // choose_ball cannot name a move, which leaves a ball.
      choice = choose_ball(balls_, turns_, enemy_.status, said_status_, false, drowsy_);
    }
    // Tested just before a throw, so healing or a move can still take a turn after the last
    // allowed ball.
    if (throws_.size() >= balls_limit_) return ended("gave up", fmt::format("{} balls", throws_.size()));
    return throw_ball(std::move(choice));
  }

  Step heal() {
    std::string item = settings_.catch_text("heal_item");
    vision::trace(ctx_, fmt::format("low HP: {}", item));
    // A failed item ends the whole plan with "no bag"; only a use that worked counts towards
    // MOST_HEALS.
    std::optional<std::string> used = FLOW_TRY(menu::use_bag_item(ctx_, layout_, HEAL_TAB, item, std::string_view(ours_), true));
    if (!used) return ended("no bag", fmt::format("{} failed", item));
    ++heals_;
    return go_on();
  }

  // Tries balls until one is thrown. Every failed pass adds a name to missing_, uses up the
  // fallback or ends the plan, so the loop cannot go on forever.
  Step throw_ball(BallChoice choice) {
    std::string pick = std::move(choice.ball);
    std::optional<std::string> fallback = std::move(choice.fallback);
    for (;;) {
      if (pick.empty() || has_name(missing_, pick)) {
        // An empty pick (a ball setting left empty) is as good as a missing one.
        std::vector<std::string> candidates = ball_candidates(fallback, settings_);
        // The candidates are in order of preference, so the first one not known to be missing
        // wins.
        auto held = std::find_if(candidates.begin(), candidates.end(),
                                 [&](const std::string& c) { return !has_name(missing_, c); });
        if (held == candidates.end()) return ended("no bag", fmt::format("{} failed", pick));
        pick = *held;
      }
      vision::trace(ctx_, fmt::format("throwing a {} (#{})", pick, throws_.size() + 1));
      ctx_.preferred_ball = settings_.catch_text("level_ball");
      std::optional<std::string> used =
          FLOW_TRY(menu::use_bag_item(ctx_, layout_, BALL_TAB, pick, std::nullopt, true));
      if (used) {
        // The name the backpack reported is kept, which need not be the pick.
        throws_.push_back(*used);
        // Written before the wait for the turn: if a Flow cuts that wait short, the caller still
        // learns of this ball. The turn itself is not counted yet.
        progress_ = {throws_.size(), turns_, *used};
        return go_on();
      }
      // The bag was searched and lacks this ball, so it is skipped for the rest of the battle. The
      // next pass finds the pick in missing_ and goes to the candidates, the fallback first.
      // Clearing the timer ball keeps choose_ball from naming it on later turns.
      if (ctx_.bag_missing_item == pick) {
        ctx_.shared->say->status(fmt::format("  (no {} in the bag: the other balls from now on)", pick));
        missing_.push_back(pick);
        if (pick == balls_.timer_ball) balls_.timer_ball.clear();
      } else if (fallback) {
        // The ball could not be thrown for another reason. The fallback gets one try: the exchange
        // empties it, so a second such failure ends the plan. The trace has to come first, while
        // the fallback still holds its name.
        vision::trace(ctx_, fmt::format("no {} to throw: {}s from now on", pick, *fallback));
        pick = *std::exchange(fallback, std::nullopt);
        balls_.timer_ball.clear();
      } else {
        return ended("no bag", fmt::format("{} failed", pick));
      }
    }
  }

  // The wait for the turn's outcome and what it tells.
  Step wait() {
    TurnOutcome out = FLOW_TRY(await_turn(ctx_, layout_));
    // Without a new screenshot the previous one stays, so frame_ can always be read.
    if (out.frame) frame_ = *out.frame;
    layout_ = out.layout;
    // Healing and moves count as turns too, so they bring the timer ball and the turn limit
    // nearer.
    ++turns_;
    progress_ = {throws_.size(), turns_, throws_.empty() ? "" : throws_.back()};
    std::string_view kind = turn_kind_text(out.kind);
    say(fmt::format("  turn {}: {}{}", turns_, kind,
                    out.texts.empty() ? "" : fmt::format(". The battle said: {}", text::join(out.texts, " / "))));
    if (ctx_.shared->options.debug && out.frame)
      ctx_.shared->say->out->send_log_shot(fmt::format("catch turn {}: {}", turns_, kind),
                                           quarver::enemy_picture(*out.frame, out.layout), false);
    if (out.kind == TurnKind::Timeout)
      ctx_.report_trouble(fmt::format("turn {} never ended", turns_), out.frame ? *out.frame : vision::grab(ctx_));
    std::string detail = turn_detail(throws_.size(), throws_, turns_);
    // Every kind but Turn ends the plan, and its text becomes the kind of the outcome: a catch
    // message gives "caught".
    if (out.kind != TurnKind::Turn) return ended(std::string(kind), detail);
    heed(out.texts);
    // Compared after the turn was counted: a limit of 3 ends the plan after the third turn, unless
    // something else ended it before.
    if (turns_ >= turns_limit_) return ended("gave up", detail);
    return reread_box(detail);
  }

  // What the turn's messages tell of the foe and of our side.
  void heed(const std::vector<std::string>& texts) {
    // The messages are lowered before the search, so the phrase must be given in lower case.
    auto said = [&](std::string_view what) {
      return std::any_of(texts.begin(), texts.end(),
                         [&](const std::string& t) { return unicode::to_lower(t).find(what) != std::string::npos; });
    };
    // Sleep has set in, so the guard move is no longer due.
    if (said("fell asleep")) drowsy_ = false;
    // Any "fainted" that is not the wild Pokemon's counts as ours. That includes
    // YOURS_FAINTED_NOTE, which await_turn puts among the texts.
    bool ours_fainted = std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
      return unicode::to_lower(t).find("fainted") != std::string::npos && !reader::WILD_FAINTED_RE.find(t);
    });
    if (ours_fainted && !texts.empty()) {
      // The last text is taken as the new prompt, which names the Pokemon now out. If it gives no
      // name, ours_ stays as it was.
      std::optional<std::string> next = reader::name_from_prompt(texts.back());
      if (next && !rules::names_match(*next, ours_)) {
        vision::trace(ctx_, fmt::format("{} is out now", *next));
        ours_ = *next;
      }
    }
    // Stays set until the battle ends. It makes up for a status missing from the box reading:
    // choose_ball then takes the awake ball and no longer tries the sleep move.
    if (!said_status_ &&
        std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return reader::WILD_STATUS_RE.find(t); })) {
      vision::trace(ctx_, "it has a status (the battle said so): balls from now on");
      said_status_ = true;
    }
  }

  // The wild box after a turn: the foe's status for the next, or a catch
  // when another species shows on two readings.
  Step reread_box(const std::string& detail) {
    // The box cannot be judged on this frame, so enemy_ keeps its last status and the plan goes on
    // after a pause.
    if (px::chat_covers_box(frame_, layout_) || !px::enemy_box_visible(frame_, layout_)) {
      vision::trace(ctx_, "can't see its box this turn");
      FLOW_TRY(ctx_.sleep(HIDDEN_BOX_PAUSE));
      return go_on();
    }
    Encounter first = vision::read_enemy_box(ctx_, frame_, layout_);
    // An unread species counts as the same battle, and the status from this reading is used for
    // the next turn.
    if (first.species.empty() || Encounter::same_battle(first, caller_)) {
      enemy_ = first;
      return go_on();
    }
    // Another Pokemon may be a misreading, so a new screenshot must agree with the first and the
    // species must differ from the caller's. If not, enemy_ keeps its earlier reading.
    FLOW_TRY(ctx_.sleep(SECOND_READING_AFTER));
    Encounter second = vision::read_enemy_box(ctx_, vision::grab(ctx_), layout_);
    if (Encounter::same_battle(second, first) && !rules::names_match(first.species, caller_.species))
      return ended("caught", detail);
    vision::trace(ctx_, fmt::format("read as {} this turn: the same battle", first.text()));
    return go_on();
  }

  void say(std::string_view text) { ctx_.shared->say->say(text); }

  RunContext& ctx_;
  const Config settings_;
  // The Pokemon the battle began with, which every new reading is compared with; it must outlive
  // the plan.
  const Encounter& caller_;
  Encounter enemy_;  // species and status as last read
  Frame frame_;
  Layout layout_;
  CatchProgress& progress_;
  std::string ours_;
  bool legendary_ = false;
  std::uint64_t balls_limit_ = 0;
  std::uint32_t turns_limit_ = 0;
  BallSettings balls_;
  double heal_below_ = 0.4;
  // Completed turns; 0 while the first is being played.
  std::uint32_t turns_ = 0;
  // One name per ball thrown, so its size is the ball count.
  std::vector<std::string> throws_;
  int heals_ = 0;
  bool drowsy_ = false;
  bool said_status_ = false;
  std::vector<std::string> missing_;
};

}  // namespace

BallChoice choose_ball(const BallSettings& s, std::uint32_t turns, std::string_view status, bool said_status,
                       bool sleep_plan, bool drowsy) {
  BallChoice choice;
  // The first ball stands outside the branch below, so the ball for a new species does not replace
  // it.
  if (turns == 0 && !s.first_ball.empty()) {
    choice.ball = s.first_ball;
  } else {
    // A move left empty in the settings is off: the turn goes as one without it.
    const std::string& move = drowsy ? s.guard_move : s.sleep_move;
    // Sleep gets its own ball; any other status, read or announced, rules out the sleep move and
    // gets the awake ball.
    if (status == "SLP") {
      choice.ball = s.asleep_ball;
    } else if (!status.empty() || said_status || !sleep_plan || move.empty()) {
      choice.ball = s.awake_ball;
    } else {
      choice.move = move;
      // A move leaves at once, so neither the new-species ball nor the timer ball applies to it.
      return choice;
    }
    // Replaces the asleep ball as well as the awake one.
    if (s.new_ball) choice.ball = *s.new_ball;
  }
  // With timer_after at 9, the choice after nine completed turns is the timer ball, and the ball
  // it displaced becomes the fallback.
  if (!s.timer_ball.empty() && double(turns) >= s.timer_after) {
    choice.fallback = std::exchange(choice.ball, s.timer_ball);
  }
  return choice;
}

std::vector<std::string> ball_candidates(const std::optional<std::string>& fallback, const Config& settings) {
  std::vector<std::string> all;
  if (fallback) all.push_back(*fallback);
  for (std::string_view key : {"awake_ball", "asleep_ball", "timer_ball", "first_ball"})
    all.push_back(settings.catch_text(key));
  std::vector<std::string> out;
  // Only neighbours are compared: settings A, A, T, A give A, T, A. The repeat does no harm, as
  // throw_ball skips names already in missing_.
  for (std::string& name : all)
    if (!name.empty() && (out.empty() || out.back() != name)) out.push_back(std::move(name));
  return out;
}

OrFlow<CatchOutcome> catch_plan(RunContext& ctx, const Encounter& encounter, const Frame& frame,
                                const Layout& layout, bool real, CatchProgress& progress) {
  return Plan(ctx, encounter, frame, layout, real, progress).play();
}

}  // namespace quarv::battle
