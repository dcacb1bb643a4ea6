// The battle the website plays: the browser's commands carried out one at a
// time, with what is being done, what the battle said and what went wrong
// published for it.
#include <algorithm>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "base/util.h"
#include "battle/battle.h"
#include "image/picture.h"
#include "image/px.h"
#include "menu/menu.h"
#include "output/say.h"
#include "run/quarver.h"
#include "run/run_context.h"
#include "run/shared_state.h"
#include "vision/vision.h"

namespace quarv::battle {
namespace {

constexpr double BATTLE_CHECK_EVERY = 1;  // seconds between looks for the battle while idle
constexpr double GONE_AFTER = 1;          // out of sight longer than this: the battle is over
constexpr double MOVES_DEADLINE = 5;
constexpr double MOVE_LIST_PAUSE = 0.4;
constexpr double AWAY_AFTER = 0.5;        // out of battle this long after running counts as away

// The battle in hand.
struct WebBattle {
  const Encounter& encounter;  // as the run loop read it
  const Frame& first_frame;
  const Layout& first_layout;
  Layout layout;  // the working layout, replaced by every newer one found
  Config config;  // the settings at the battle's start
};

// What one command asks.
struct Order {
  std::string cmd;
  std::string name;
  std::int64_t seq = 0;
};

std::string text_in(const Command& command, const char* key) {
  auto it = command.find(key);
  return it == command.end() ? "" : json::text_or(*it);
}

// "seq" when it is a whole number that fits in 64 signed bits, else 0.
std::int64_t seq_of(const Command& command) {
  auto it = command.find("seq");
  if (it == command.end()) return 0;
  if (it->is_number_unsigned()) {
    auto n = it->get<std::uint64_t>();
    return n <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::int64_t(n) : 0;
  }
  return it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

Order read_order(const Command& command) {
  if (!command.is_object()) return {};
  return {text_in(command, "cmd"), text_in(command, "name"), seq_of(command)};
}

std::string action_text(const Order& order, const WebBattle& battle) {
  if (order.cmd == "pp") return "No PP item: out of PP, balls";
  if (order.cmd == "run") return "Running";
  if (order.cmd == "ball") return fmt::format("Throwing a {}", order.name);
  if (order.cmd == "move") return fmt::format("Using {}", order.name);
  if (order.cmd == "heal") return fmt::format("Using a {}", battle.config.catch_text("heal_item"));
  return "";
}

std::string lead_name(SharedState& s) {
  std::lock_guard lock(s.status_lock);
  return s.status.lead.name;
}

// ---- the battle's start: our moves ----

// The moves as the trace shows them: "Tackle 10/15, Yawn ?/10".
std::string moves_text(const std::vector<Move>& moves) {
  auto number = [](const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : std::string("?"); };
  std::vector<std::string> parts;
  for (const Move& m : moves) parts.push_back(fmt::format("{} {}/{}", m.name, number(m.pp), number(m.max)));
  return fmt::format("{}", fmt::join(parts, ", "));
}

Carry learn_moves(RunContext& ctx, WebBattle& battle) {
  SharedState& s = *ctx.shared;
  {
    std::lock_guard lock(s.status_lock);
    s.status.acting = "Reading your moves";
  }
  s.publish_state();
  FLOW_TRY(wait_for_battle_menu(ctx, battle.layout));
  Point fight = battle.layout.screen_point(FIGHT_BUTTON.x, FIGHT_BUTTON.y);
  FLOW_TRY(ctx.click_at(fight.x, fight.y));
  Point park = battle.layout.screen_point(PARK_POINT.x, PARK_POINT.y);
  FLOW_TRY(ctx.park_pointer(park.x, park.y));

  // Small screens are enlarged for recognition.
  PixelRect region = battle.layout.placed_rect(MESSAGE_BOX);
  double factor = battle.layout.scale < 1 ? 1 / battle.layout.scale : 1;
  double deadline = util::now_seconds() + MOVES_DEADLINE;
  std::vector<Move> moves;
  std::vector<OcrLine> lines;
  while (moves.empty() && util::now_seconds() < deadline) {
    FLOW_TRY(ctx.sleep(MOVE_LIST_PAUSE));
    Frame frame = vision::grab(ctx);
    // The battle menu still up: the list has not opened yet.
    if (px::battle_menu_up(frame, battle.layout)) continue;
    lines = vision::ocr_region(ctx, frame, region, factor);
    moves = parse_move_list(lines);
  }
  bool unread = std::any_of(moves.begin(), moves.end(), [](const Move& m) { return !m.pp; });
  vision::trace(ctx, fmt::format("fight: moves {}{}", moves_text(moves),
                                 unread ? fmt::format(" (read: {})", fmt::join(line_texts(lines), " | ")) : ""));
  (void)FLOW_TRY(leave_move_list(ctx, battle.layout));
  s.remember_moves(moves);
  {
    std::lock_guard lock(s.status_lock);
    s.status.acting.clear();
    s.status.error = moves.empty() ? "Couldn't read your moves" : "";
  }
  s.publish_state();
  return {};
}

// ---- waiting for a command ----

}  // namespace

std::optional<Command> wait_for_command(SharedState& s) {
  double until = util::now_seconds() + clock::WakeWord::SLICE;
  std::unique_lock lock(s.commands_lock);
  while (true) {
    if (!s.commands.empty()) {
      Command command = std::move(s.commands.front());
      s.commands.pop_front();
      return command;
    }
    double left = until - util::now_seconds();
    if (s.stop || left <= 0) return std::nullopt;
    // Read under the queue lock: a command queued after this bumps the word.
    std::uint32_t seen = s.wake.value();
    lock.unlock();
    s.wake.wait(seen, left);
    lock.lock();
  }
}

namespace {

// ---- carrying a command out ----

// A command either ends the battle (its result), or leaves it going.
using Ended = std::optional<bool>;

// How a command that was tried came out, before the battle goes on.
enum class Then { Failure, Turn };

// The move's PP as the website believes it, after a use ("used") or a no-PP
// answer: every move of that exact name.
void book_pp(RunContext& ctx, const std::string& name, bool used) {
  SharedState& s = *ctx.shared;
  std::optional<std::int64_t> read = std::exchange(ctx.used_move_pp, std::nullopt);
  std::vector<Move> moves;
  {
    std::lock_guard lock(s.status_lock);
    moves = s.status.moves;
  }
  for (Move& m : moves) {
    if (m.name != name) continue;
    if (!used) {
      m.pp = 0;
    } else if (read || m.pp) {
      m.pp = std::max<std::int64_t>(0, (read ? *read : *m.pp) - 1);
    }
  }
  s.remember_moves(std::move(moves));
}

// The action was not taken: the error unless one is set, and a look at the battle.
void failed(RunContext& ctx, const WebBattle& battle, const std::string& action) {
  SharedState& s = *ctx.shared;
  {
    std::lock_guard lock(s.status_lock);
    if (s.status.error.empty()) s.status.error = fmt::format("Couldn't: {} didn't work", lowercase_first(action));
    s.status.acting.clear();
  }
  Look look = vision::look(ctx, battle.layout.mute);
  if (look.layout) s.send_battle_shot(look.frame, *look.layout);
  s.publish_state();
}

// The last three texts (all when fewer), joined with blanks.
std::string last_texts(const std::vector<std::string>& texts) {
  std::size_t from = texts.size() > 3 ? texts.size() - 3 : 0;
  return fmt::format("{}", fmt::join(texts.begin() + std::ptrdiff_t(from), texts.end(), " "));
}

// The battle read again after a turn: our box, and the enemy's while it is
// the same battle.
void read_again(RunContext& ctx, const WebBattle& battle, const Frame& frame) {
  read_our_box(ctx, frame, battle.layout);
  if (px::chat_covers_box(frame, battle.layout) || !px::enemy_box_visible(frame, battle.layout)) return;
  Encounter reading = vision::read_enemy_box(ctx, frame, battle.layout);
  if (!reading.species.empty() && Encounter::same_battle(reading, battle.encounter))
    ctx.shared->set_encounter(std::move(reading));
}

// The action was taken: the turn's outcome.
OrFlow<Ended> play_turn(RunContext& ctx, WebBattle& battle) {
  SharedState& s = *ctx.shared;
  TurnOutcome outcome = FLOW_TRY(await_turn(ctx, battle.layout));
  battle.layout = outcome.layout;
  std::string_view kind = turn_kind_text(outcome.kind);
  {
    std::lock_guard lock(s.status_lock);
    s.status.acting.clear();
    if (!outcome.texts.empty()) s.status.msg = last_texts(outcome.texts);
  }
  s.say->say(fmt::format("  turn: {}{}", kind,
                         outcome.texts.empty() ? ""
                                               : fmt::format(". The battle said: {}", fmt::join(outcome.texts, " / "))));
  if (outcome.frame) {
    if (outcome.kind == TurnKind::Turn) read_again(ctx, battle, *outcome.frame);
    if (vision::find_mute(ctx, *outcome.frame, battle.layout.mute)) s.send_battle_shot(*outcome.frame, battle.layout);
  }
  switch (outcome.kind) {
    case TurnKind::Caught: {
      s.record_encounter(battle.encounter, "caught");
      s.webhook.post_picture(fmt::format("Caught from the website: {}", battle.encounter.label()),
                             picture::encode_png(quarver::enemy_picture(battle.first_frame, battle.first_layout)));
      s.end_battle("caught it!");
      return Ended(true);
    }
    case TurnKind::Over:
      s.end_battle("the battle is over");
      return Ended(false);
    case TurnKind::Timeout: {
      std::lock_guard lock(s.status_lock);
      s.status.error = "That turn took over a minute";
      break;
    }
    case TurnKind::Turn:
    case TurnKind::Fainted: break;
  }
  s.publish_state();
  return Ended();
}

// What a command came to.
enum class Came { Failure, Turn, Away };

// The ball or the healing item from the backpack: whether it was used. Only
// the balls the website may offer are thrown.
OrFlow<bool> use_from_bag(RunContext& ctx, const WebBattle& battle, const Order& order) {
  if (order.cmd == "heal") {
    std::string item = battle.config.catch_text("heal_item");
    std::string ours = lead_name(*ctx.shared);
    return FLOW_TRY(menu::use_bag_item(ctx, battle.layout, "Recovers", item, ours, true)).has_value();
  }
  if (std::ranges::count(ctx.shared->web_balls(), order.name) == 0) return false;
  return FLOW_TRY(menu::use_bag_item(ctx, battle.layout, "Pokeballs", order.name, std::nullopt, true)).has_value();
}

OrFlow<Came> run_command(RunContext& ctx, WebBattle& battle, const Order& order) {
  SharedState& s = *ctx.shared;
  if (order.cmd == "pp") {
    ctx.mark_out_of_pp(lead_name(s), "a move");
    s.finish_command(order.seq, fmt::format("No {} while quarving: balls for the rest of this battle",
                                            battle.config.catch_text("pp_item")));
    return Came::Failure;
  }
  if (order.cmd == "run") {
    // Finished before the attempt: the browser sees it so also when the battle ends.
    {
      std::lock_guard lock(s.status_lock);
      s.status.done = order.seq;
    }
    if (FLOW_TRY(ctx.run_away(battle.layout, true, AWAY_AFTER))) {
      s.end_battle("got away");
      return Came::Away;
    }
    s.finish_command(order.seq, "Couldn't get away");
    return Came::Failure;
  }
  if (order.cmd == "ball" || order.cmd == "heal") {
    bool used = FLOW_TRY(use_from_bag(ctx, battle, order));
    s.finish_command(order.seq, "");
    return used ? Came::Turn : Came::Failure;
  }
  // "move"
  MoveUse use = FLOW_TRY(use_move(ctx, battle.layout, order.name));
  switch (use) {
    case MoveUse::Used:
      book_pp(ctx, order.name, true);
      s.finish_command(order.seq, "");
      return Came::Turn;
    case MoveUse::NoPp:
      book_pp(ctx, order.name, false);
      s.finish_command(order.seq, fmt::format("{} has no PP left", order.name));
      return Came::Failure;
    case MoveUse::NoMenu: break;
  }
  // The list is still open: the next command needs the battle menu.
  (void)FLOW_TRY(leave_move_list(ctx, battle.layout));
  s.finish_command(order.seq, fmt::format("Couldn't find {} in the Fight menu", order.name));
  return Came::Failure;
}

OrFlow<Ended> carry_out(RunContext& ctx, WebBattle& battle, const Command& command) {
  SharedState& s = *ctx.shared;
  Order order = read_order(command);
  std::string action = action_text(order, battle);
  {
    std::lock_guard lock(s.status_lock);
    s.status.error.clear();
    s.status.acting = action;
  }
  if (action.empty()) return Ended();
  s.say->say(fmt::format("  website: {}", lowercase_first(action)));
  s.publish_state();
  switch (FLOW_TRY(run_command(ctx, battle, order))) {
    case Came::Away: return Ended(false);
    case Came::Failure: failed(ctx, battle, action); return Ended();
    case Came::Turn: break;
  }
  return play_turn(ctx, battle);
}

// ---- serving the browser ----

// The once-a-second look while no command comes: the newest layout, and the
// end of the battle once the Mute button has been gone for over a second.
class BattleCheck {
 public:
  explicit BattleCheck(double now) : last_(now) {}

  // True when the battle is over.
  bool over(RunContext& ctx, WebBattle& battle) {
    double now = util::now_seconds();
    if (now - last_ < BATTLE_CHECK_EVERY) return false;
    last_ = now;
    Look look = vision::look(ctx, battle.layout.mute);
    if (look.layout) {
      battle.layout = *look.layout;
      gone_ = false;
      return false;
    }
    if (!gone_) gone_since_ = now;
    gone_ = true;
    return now - gone_since_ > GONE_AFTER;
  }

 private:
  double last_;
  bool gone_ = false;  // the last look missed the Mute button
  double gone_since_ = 0;
};

OrFlow<bool> serve(RunContext& ctx, WebBattle& battle) {
  SharedState& s = *ctx.shared;
  if (!s.remote) return false;
  BattleCheck check(util::now_seconds());
  while (true) {
    std::optional<Command> command = wait_for_command(s);
    if (command) {
      Ended ended = FLOW_TRY(carry_out(ctx, battle, *command));
      if (ended) return *ended;
    } else {
      if (s.stop) return Flow::Stopped;
      if (s.shot_requested.exchange(false)) s.send_battle_shot(vision::grab(ctx), battle.layout);
      if (check.over(ctx, battle)) {
        s.end_battle("the battle is over");
        return false;
      }
    }
    // The browser handed the run back.
    if (!s.remote) return false;
  }
}

}  // namespace

OrFlow<bool> website_battle(RunContext& ctx, const Encounter& encounter, const Frame& frame, const Layout& layout) {
  SharedState& s = *ctx.shared;
  WebBattle battle{encounter, frame, layout, layout, s.config};
  read_our_box(ctx, frame, layout);
  bool known = false;
  {
    std::lock_guard lock(s.status_lock);
    auto it = s.status.known_moves.find(s.status.lead.name);
    known = it != s.status.known_moves.end() && !it->second.empty();
    s.status.moves = it != s.status.known_moves.end() ? it->second : std::vector<Move>{};
  }
  s.send_battle_shot(frame, layout);
  s.publish_state();
  if (!known) FLOW_TRY(learn_moves(ctx, battle));
  return serve(ctx, battle);
}

}  // namespace quarv::battle
