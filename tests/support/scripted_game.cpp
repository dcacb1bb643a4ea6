/*
 * Plays a scripted game made of named screens, each with a painter and handlers for clicks, tied
 * together by timers. No thread drives it: screen, open, input and screen_name first call
 * catch_up, which runs the timers that have come due. Screens change through go_to, which begins a
 * new visit and drops the timers bound to the old one. A battle leads from the overworld to the
 * battle screen, through each turn's messages, and back to the battle or on to the party, learn or
 * overworld screen. Methods holding lock_ call others that take it again, so it must be a
 * recursive lock.
 */
#include "support/scripted_game.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <fmt/format.h>

#include "base/util.h"
#include "image/px.h"
#include "support/battle_scenes.h"

namespace quarv::test {
namespace {

constexpr double SEND_OUT_SECONDS = 0.5;
// The answers to a move to learn, where the battle menu's middle buttons are.
constexpr std::array<std::pair<std::string_view, std::size_t>, 2> LEARN_ANSWERS{{{"Learn", 1}, {"Don't learn", 2}}};
constexpr Rgb ANSWER_GREY{90, 90, 100};
constexpr Rgb ANSWER_WHITE{250, 250, 250};

// The left and top edges are inside, the right and bottom ones are not, so two adjoining boxes
// never both claim a point.
bool holds(PixelRect r, Point p) { return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1; }

RefRect menu_button(std::string_view name) {
  for (const MenuButton& b : px::BATTLE_MENU_BUTTONS)
    if (b.name == name) return b.box;
  throw std::logic_error(fmt::format("the battle menu has no button \"{}\"", name));
}

}  // namespace

ScriptedGame::ScriptedGame(GameScript script)
    : script_(std::move(script)), started_(util::now_seconds()),
      layout_(Calibration{}, mute_rect(sized_battle(script_.width, script_.height, script_.scale))),
      battle_(base_scene()),
      menu_(script_.overworld),
      party_(script_.party) {
  if (!party_.empty()) battle_.lead = party_[0].name;
  menu_.width = script_.width;
  menu_.height = script_.height;
  save_.answers.assign(script_.save_answers.begin(), script_.save_answers.end());
  // The screens must exist before the go_to below, which throws for a name it does not know.
  add_own_screens();
  // Closings are queued with `always`, so changes of screen do not drop them. The reopening is
  // queued while the closing acts and so counts from the closing's due time: closed at 10 for 5
  // seconds, the game is back at 15 however late anyone looks.
  for (const RobloxClosing& c : script_.closings) {
    after(
        c.at,
        [seconds = c.seconds](ScriptedGame& game) {
          game.note("Roblox closed");
          game.go_to("closed");
          game.after(
              seconds,
              [](ScriptedGame& g) {
                g.note("Roblox open again");
                g.set_chat(false);
                // A fresh game: nothing of the old one is left up.
                g.menu_ = MenuScene();
                g.menu_.width = g.script_.width;
                g.menu_.height = g.script_.height;
                g.go_to("overworld");
              },
              true);
        },
        true);
  }
  go_to("overworld");
}

std::shared_ptr<ScriptedGame> ScriptedGame::on(FakeDesktop& desktop, GameScript script) {
  auto game = std::make_shared<ScriptedGame>(std::move(script));
  desktop.attach(game);
  return game;
}

BattleScene ScriptedGame::base_scene() const { return sized_battle(script_.width, script_.height, script_.scale); }

BattleScene ScriptedGame::with_chat(BattleScene scene) const {
  scene.chat_open = chat_open_;
  scene.chat_messages = chat_open_ ? chat_messages_ : std::vector<std::string>{};
  return scene;
}

void ScriptedGame::set_chat(bool open) {
  chat_open_ = open;
  repaint();
}

// Registers the built-in screens. A screen has to be added before its clicks, since add_click
// looks it up by name. Handlers only change state and ask for a repaint or another screen; the
// painters run later, when screen() is called.
void ScriptedGame::add_own_screens() {
  Action toggle_chat = [](ScriptedGame& g) { g.set_chat(!g.chat_open()); };

  Screen overworld;
  overworld.paint = [](ScriptedGame& g) {
    MenuScene s = g.menu_;
    s.chat_open = g.chat_open_;
    if (!g.chat_messages_.empty()) s.chat_messages = g.chat_messages_;
    return paint_menu_scene(s);
  };
  overworld.elsewhere = [](ScriptedGame& g, Point at) { return g.menu_clicked(at); };
  add_screen("overworld", overworld);

  Screen battle;
  battle.paint = [](ScriptedGame& g) { return paint_battle(g.with_chat(g.battle())); };
  add_screen("battle", battle);
  add_click("battle", "Run", menu_button("run"), [](ScriptedGame& g) {
    g.go_to("leaving");
    // Queued after go_to, so that it belongs to the visit of "leaving"; queued before, the change
    // of screen would drop it.
    g.after(g.script().run_animation, [](ScriptedGame& game) {
      game.note("got away");
      game.go_to("overworld");
    });
  });

  add_click("battle", "Fight", menu_button("fight"), [](ScriptedGame& g) { g.go_to("moves"); });
  add_click("battle", "Bag", menu_button("bag"), [](ScriptedGame& g) {
    const RefRect& bag = menu_button("bag");
    g.open_backpack(g.layout_.screen_point((bag.x0 + bag.x1) / 2.0, (bag.y0 + bag.y1) / 2.0));
  });

  Screen moves;
  moves.paint = [](ScriptedGame& g) { return paint_battle(g.with_chat(with_moves(g.battle(), g.script().moves))); };
  add_screen("moves", moves);
  for (std::size_t i = 0; i < script_.moves.size(); ++i) {
    std::string name = script_.moves[i].name;
    add_click("moves", "move " + name, move_button(i), [name](ScriptedGame& g) {
      g.play_turn(fmt::format("{} used {}!", g.battle_.lead, name), false);
    });
  }
  add_click("moves", "Back", BACK_BUTTON, [](ScriptedGame& g) { g.go_to("battle"); });

  Screen backpack;
  backpack.paint = [](ScriptedGame& g) { return *g.bag_->screen(); };
  backpack.elsewhere = [](ScriptedGame& g, Point at) { return g.backpack_input(Input::click(at.x, at.y)); };
  backpack.other_input = [](ScriptedGame& g, const Input& done) {
    // click() writes the note for clicks; other input has no such step, so a hit is noted here.
    if (std::optional<std::string> hit = g.backpack_input(done)) g.note(*hit);
  };
  add_screen("backpack", backpack);

  Screen turn;
  turn.paint = [](ScriptedGame& g) { return paint_battle(g.with_chat(with_message(g.battle(), g.message_))); };
  add_screen("turn", turn);

  Screen party;
  party.paint = [](ScriptedGame& g) { return paint_menu_scene(g.party_screen_); };
  party.elsewhere = [](ScriptedGame& g, Point at) -> std::optional<std::string> {
    std::string hit;
    if (menu_click(g.party_screen_, g.save_, at, hit)) g.repaint();
    if (hit.starts_with("card ")) {
      // Cards are numbered from 1 in the hit: "card 3" is index 2. Clicking a fainted member
      // leaves an earlier choice standing.
      std::size_t i = std::stoul(hit.substr(5)) - 1;
      if (!g.party_[i].fainted) g.chosen_card_ = i;
    }
    if (hit == "Send Out" && g.chosen_card_) {
      // The party screen goes, and the chosen one comes out.
      g.after(SEND_OUT_SECONDS, [](ScriptedGame& game) {
        // Bound to the visit of the party screen: if the game closes within the delay, nobody is
        // sent out.
        game.lead_ = *game.chosen_card_;
        game.battle_.lead = game.party_[game.lead_].name;
        game.note(fmt::format("sent out {}", game.battle_.lead));
        game.go_to("battle");
      });
    }
    if (hit.empty()) return std::nullopt;
    return hit;
  };
  add_screen("party", party);

  Screen leaving;
  leaving.paint = [](ScriptedGame& g) {
    BattleScene s = g.with_chat(g.battle());
    s.buttons.fill(Place::hidden());
    return paint_battle(s);
  };
  add_screen("leaving", leaving);
  for (const char* screen : {"battle", "leaving"}) add_click(screen, "chat", CHAT_BUTTON_BOX, toggle_chat);

  Screen closed;
  closed.paint = [](ScriptedGame& g) {
    Painted black;
    black.frame = Frame(g.script().width, g.script().height);
    black.layout = g.layout();
    return black;
  };
  closed.window_open = false;
  add_screen("closed", closed);
  add_learn_screen();
}

void ScriptedGame::add_learn_screen() {
  Screen learn;
  learn.paint = [](ScriptedGame& g) {
    // next_battle_ already points past the battle under way: during the first battle it is 1, and
    // the script entry is at 0. `learns` must be set before this screen is shown, which
    // wild_fainted checks.
    const std::string& move = *g.script_.battles[g.next_battle_ - 1].learns;
    std::string question = fmt::format("{} wants to learn {}.", g.battle_.lead, move);
    Painted shown = paint_battle(g.with_chat(with_message(g.battle(), question)));
    for (const auto& [answer, button] : LEARN_ANSWERS) {
      const RefRect& b = px::BATTLE_MENU_BUTTONS[button].box;
      fill_rect(shown.frame, g.layout_.map_rect(b), ANSWER_GREY);
      PixelRect line = g.layout_.map_rect({b.x0 + 30, b.y0 + 25, b.x1 - 10, b.y0 + 65});
      TextItem item{line, double(line.height()), std::string(answer), ANSWER_WHITE, std::nullopt, {}};
      // The inked box is known only once the text is drawn, so the item joins `texts` after that.
      item.ink = draw_text(shown.frame, item);
      shown.texts.push_back(std::move(item));
    }
    return shown;
  };
  add_screen("learn", learn);
  for (const auto& [answer, button] : LEARN_ANSWERS) {
    bool learned = answer == "Learn";
    add_click("learn", std::string(answer), px::BATTLE_MENU_BUTTONS[button].box, [learned](ScriptedGame& g) {
      if (learned)
        g.note(fmt::format("{} learned {}", g.battle_.lead, *g.script_.battles[g.next_battle_ - 1].learns));
      g.go_to("overworld");
    });
  }
}

void ScriptedGame::wild_fainted() {
  note("the wild Pokemon fainted");
  go_to(script_.battles[next_battle_ - 1].learns ? "learn" : "overworld");
}

// A known name is replaced whole, so the old screen's clicks go with it and the new ones must be
// supplied again. A new name is appended.
void ScriptedGame::add_screen(std::string name, Screen screen) {
  std::lock_guard lock(lock_);
  for (auto& [known, own] : screens_)
    if (known == name) {
      own = std::move(screen);
      repaint();
      return;
    }
  screens_.emplace_back(std::move(name), std::move(screen));
}

void ScriptedGame::add_click(std::string_view screen, std::string name, RefRect area, Action act) {
  std::lock_guard lock(lock_);
  for (auto& [known, own] : screens_)
    if (known == screen) {
      own.clicks.push_back({std::move(name), area, std::move(act)});
      return;
    }
  throw std::invalid_argument(fmt::format("the scripted game has no screen \"{}\"", screen));
}

void ScriptedGame::go_to(std::string_view screen) {
  std::lock_guard lock(lock_);
  auto known = std::find_if(screens_.begin(), screens_.end(), [&](const auto& s) { return s.first == screen; });
  if (known == screens_.end())
    throw std::invalid_argument(fmt::format("the scripted game has no screen \"{}\"", screen));
  current_ = std::string(screen);
  // Raised before the sweep, so that timers of the visit being left no longer match: leaving visit
  // 4 makes this 5 and drops those marked 4, while unmarked ones stay. Going to the current screen
  // again is a new visit too.
  ++visit_;
  std::erase_if(timers_, [&](const Timer& t) { return t.visit && *t.visit != visit_; });
  repaint();
  // Each arrival in the overworld starts the wait for the next battle afresh; the timer carries
  // the new visit, so leaving early cancels it.
  if (current_ == "overworld" && next_battle_ < script_.battles.size())
    after(script_.battles[next_battle_].after, [](ScriptedGame& g) { g.start_battle(); });
}

// Counts from game_time, which inside a timer's action is that timer's due time, so a chain of
// timers does not drift when the game is looked at late. Without `always` the action lapses as
// soon as the screen changes.
void ScriptedGame::after(double seconds, Action act, bool always) {
  std::lock_guard lock(lock_);
  timers_.push_back({game_time() + seconds, std::move(act),
                     always ? std::nullopt : std::optional<std::uint64_t>(visit_)});
}

void ScriptedGame::note(std::string what) {
  std::lock_guard lock(lock_);
  events_.push_back({since_start(), std::move(what)});
}

// Only drops the picture; screen() paints a new one when next asked. Whoever still holds the old
// one keeps it through the shared pointer.
void ScriptedGame::repaint() {
  std::lock_guard lock(lock_);
  painted_.reset();
}

double ScriptedGame::game_time() const { return acting_at_.value_or(util::now_seconds()); }

double ScriptedGame::since_start() const { return game_time() - started_; }

std::optional<std::string> ScriptedGame::menu_clicked(Point at) {
  // Refilled before each click, so that a save begun after the scripted answers have run out still
  // finds one.
  if (save_.answers.empty()) save_.answers.emplace_back(SAVE_SUCCESSFUL);
  // chat_open_ is the state that counts, shared with the battle screens. The menu scene borrows it
  // for the click and hands it back, as the click may have toggled it.
  menu_.chat_open = chat_open_;
  std::string hit;
  if (menu_click(menu_, save_, at, hit)) repaint();
  chat_open_ = menu_.chat_open;
  if (hit.empty()) return std::nullopt;
  return hit;
}

// Looks every half second, then waits the battle's full `after`. With looks at 10.0 and 10.5, a
// menu closed at 10.2 and an `after` of 3, the battle is tried at 13.5; start_battle checks again
// then.
void ScriptedGame::battle_once_clear() {
  if (!overworld_clear()) return after(0.5, [](ScriptedGame& g) { g.battle_once_clear(); });
  after(script_.battles[next_battle_].after, [](ScriptedGame& g) { g.start_battle(); });
}

// An open chat does not count as being in the way.
bool ScriptedGame::overworld_clear() const {
  std::lock_guard lock(lock_);
  return !menu_.menu_open && !menu_.save_answer && !menu_.message && !menu_.party && !menu_.backpack;
}

// Shows the first message for message_seconds, then calls itself with the rest, and runs `then`
// when none are left: two messages at 2 seconds each reach it after 4. Every message is a new
// visit to "turn", so a change of screen from outside drops the remaining messages and `then` with
// them.
void ScriptedGame::show_messages(std::vector<std::string> messages, Action then) {
  if (messages.empty()) return then(*this);
  message_ = messages.front();
  messages.erase(messages.begin());
  go_to("turn");
  repaint();
  after(script_.message_seconds, [messages = std::move(messages), then = std::move(then)](ScriptedGame& g) {
    g.show_messages(messages, then);
  });
}

void ScriptedGame::open_backpack(Point at) {
  BagSetup setup;
  setup.width = script_.width;
  setup.height = script_.height;
  setup.scale = script_.scale;
  setup.in_battle = true;
  setup.items = script_.bag;
  setup.party.clear();
  for (const PartyMember& m : party_) setup.party.push_back(m.name);
  bag_ = std::make_unique<BagGame>(setup);
  // Counts the entries of bag_->used that have already been played as turns; the new game has its
  // own list.
  bag_uses_ = 0;
  bag_->input(Input::click(at.x, at.y));  // the Bag button, for the backpack's own game
  go_to("backpack");
}

// Passes the input on and reads the outcome from how the backpack game's lists have grown. A new
// hit gives the name to note, and a newly used item starts a turn. Otherwise, finding that game
// back on its battle screen means the backpack was closed. The use is tested first, so that it
// gets its turn whatever screen that game is on.
std::optional<std::string> ScriptedGame::backpack_input(const Input& done) {
  std::size_t hits = bag_->hits.size();
  bag_->input(done);
  repaint();
  std::optional<std::string> hit;
  if (bag_->hits.size() > hits && !bag_->hits.back().empty()) hit = bag_->hits.back();
  if (bag_->used.size() > bag_uses_) {
    std::string item = bag_->used[bag_uses_++];
    bool ball = item.ends_with("Ball");
    // After the click's own note.
    after(0, [item, ball](ScriptedGame& g) {
      // A delay of zero makes this due at once, but it waits for the next catch_up, by which time
      // click has finished.
      g.note("used " + item);
      g.play_turn(ball ? fmt::format("You threw a {}!", item) : fmt::format("You used the {}!", item), ball);
    });
  } else if (bag_->screen_name() == "battle") {
    go_to("battle");
  }
  return hit;
}

void ScriptedGame::play_turn(std::string first_message, bool ball) {
  const WildBattle& wild = script_.battles[next_battle_ - 1];
  // A battle that outlasts its script goes on with plain turns.
  TurnEnd end = turns_played_ < wild.turns.size() ? wild.turns[turns_played_] : TurnEnd::Plain;
  ++turns_played_;
  // Fits the scripted end to what was used: without a ball, Caught and BrokeFree become Plain, and
  // a ball turns Plain into BrokeFree. A ball thrown after the script has run out therefore breaks
  // free. The scripted entry is used up even when it was changed.
  if (!ball && (end == TurnEnd::Caught || end == TurnEnd::BrokeFree)) end = TurnEnd::Plain;
  if (ball && end == TurnEnd::Plain) end = TurnEnd::BrokeFree;
  std::string used = std::move(first_message);
  std::string species = battle_.enemy.species;
  auto battle_over = [](std::string what) {
    return [what](ScriptedGame& g) {
      g.note(what);
      g.go_to("overworld");
    };
  };
  switch (end) {
    case TurnEnd::Plain:
      return show_messages({used}, [](ScriptedGame& g) { g.go_to("battle"); });
    case TurnEnd::WildFainted:
      return show_messages({used, fmt::format("The wild {} fainted!", species)},
                           [](ScriptedGame& g) { g.wild_fainted(); });
    case TurnEnd::WildFled:
      return show_messages({used, fmt::format("The wild {} fled!", species)}, battle_over("the wild Pokemon fled"));
    case TurnEnd::Caught:
      return show_messages({used, fmt::format("Gotcha! {} was caught!", species)}, battle_over("caught"));
    case TurnEnd::BrokeFree:
      return show_messages({used, fmt::format("Oh no! The wild {} broke free!", species)},
                           [](ScriptedGame& g) { g.go_to("battle"); });
    case TurnEnd::OursFainted:
      return show_messages({used, fmt::format("The wild {} used Tackle!", species),
                            fmt::format("{} fainted!", battle_.lead)},
                           [](ScriptedGame& g) { g.our_lead_fainted(); });
  }
}

void ScriptedGame::our_lead_fainted() {
  party_[lead_].fainted = true;
  note(fmt::format("{} fainted", party_[lead_].name));
  // The one marked just above counts as well, so a party of one ends the battle here.
  if (std::none_of(party_.begin(), party_.end(), [](const PartyMember& m) { return !m.fainted; })) {
    note("every Pokemon fainted");
    return go_to("overworld");
  }
  party_screen_ = MenuScene();
  party_screen_.width = script_.width;
  party_screen_.height = script_.height;
  party_screen_.menu_button.shown = false;
  party_screen_.party = PartyScreen{.title = "Choose your next Pokemon", .members = party_, .close = false};
  // A choice left from an earlier faint would let Send Out work before a card is clicked.
  chosen_card_.reset();
  go_to("party");
}

void ScriptedGame::start_battle() {
  // The player does not walk on while something is up over the play area:
  // the battle comes its `after` seconds after it is clear again.
  if (!overworld_clear()) return after(0.5, [](ScriptedGame& g) { g.battle_once_clear(); });
  // The count moves on here, at the start, so for the rest of the battle its entry is at
  // next_battle_ - 1, and the note below numbers battles from 1.
  const WildBattle& wild = script_.battles[next_battle_++];
  battle_ = base_scene();
  if (!party_.empty()) battle_.lead = party_[lead_].name;
  turns_played_ = 0;
  battle_.enemy = wild.enemy;
  // Comes after the lead and the enemy are set, so the script can change either.
  if (wild.dress) wild.dress(battle_);
  // A battle without chat of its own leaves the earlier messages, and the chat open or closed, as
  // they were.
  if (!wild.chat.empty()) {
    chat_messages_ = wild.chat;
    chat_open_ = true;
  }
  note(fmt::format("battle {}: {}", next_battle_, wild.enemy.text()));
  go_to("battle");
  // Queued after go_to and bound to this visit of the battle screen, so Fight, Bag or Run cancels
  // it.
  if (wild.flees_after)
    after(*wild.flees_after, [](ScriptedGame& g) {
      g.note("the wild Pokemon fled");
      g.go_to("overworld");
    });
}

// The timers due by now, earliest first; each may queue more.
void ScriptedGame::catch_up() {
  for (;;) {
    // Read afresh each round, and timers queued by an action are considered too: looked at when
    // the clock says 20, a timer due at 10 that queues another 5 seconds on has that one run as
    // well, at 15.
    double now = util::now_seconds();
    auto due = std::min_element(timers_.begin(), timers_.end(),
                                [](const Timer& a, const Timer& b) { return a.at < b.at; });
    if (due == timers_.end() || due->at > now) return;
    // Taken out of the list before it acts, because the action may add or erase timers and so
    // invalidate the iterator.
    Timer timer = std::move(*due);
    timers_.erase(due);
    if (timer.visit && *timer.visit != visit_) continue;
    // What the timer does happens at its own time, however late the run looks.
    acting_at_ = timer.at;
    timer.act(*this);
    acting_at_.reset();
  }
}

std::shared_ptr<const Painted> ScriptedGame::screen() {
  // Outside the lock: whatever the clock sets off meanwhile may use the game.
  if (script_.capture_seconds > 0) util::sleep_seconds(script_.capture_seconds);
  std::lock_guard lock(lock_);
  catch_up();
  // One picture serves every look until repaint drops it, so state a painter reads must not change
  // without a repaint.
  if (!painted_) {
    for (auto& [name, own] : screens_)
      if (name == current_) painted_ = std::make_shared<const Painted>(own.paint(*this));
  }
  return painted_;
}

bool ScriptedGame::open() {
  std::lock_guard lock(lock_);
  catch_up();
  for (const auto& [name, own] : screens_)
    if (name == current_) return own.window_open;
  return true;
}

void ScriptedGame::input(const Input& done) {
  std::lock_guard lock(lock_);
  catch_up();
  if (done.kind == Input::Kind::Click) return click(done.at);
  for (auto& [name, own] : screens_)
    if (name == current_ && own.other_input) {
      // A copy: the handler may replace the screen it belongs to.
      auto handler = own.other_input;
      handler(*this, done);
    }
}

// Works on copies of the clicks and of `elsewhere`, because an action may add clicks or replace
// the screen while they are in use. The first area holding the point wins, in the order they were
// added, and `elsewhere` is asked only when none does. The note for an area comes before its
// action, so events list the click ahead of what it caused.
void ScriptedGame::click(Point at) {
  std::vector<Click> clicks;
  for (const auto& [name, own] : screens_)
    if (name == current_) clicks = own.clicks;
  std::function<std::optional<std::string>(ScriptedGame&, Point)> elsewhere;
  for (const auto& [name, own] : screens_)
    if (name == current_) elsewhere = own.elsewhere;
  for (const Click& c : clicks)
    if (holds(layout_.map_rect(c.area), at)) {
      note("click " + c.name);
      c.act(*this);
      return;
    }
  if (elsewhere)
    if (std::optional<std::string> hit = elsewhere(*this, at)) return note("click " + *hit);
  note(fmt::format("click ({:.0f}, {:.0f}) on the {}: nothing there", at.x, at.y, current_));
}

std::string ScriptedGame::screen_name() {
  std::lock_guard lock(lock_);
  catch_up();
  return current_;
}

// Does not catch up first: what has come due since the last look appears only after a call that
// does, such as screen().
std::vector<GameEvent> ScriptedGame::events() const {
  std::lock_guard lock(lock_);
  return events_;
}

std::vector<std::string> ScriptedGame::event_texts() const {
  std::lock_guard lock(lock_);
  std::vector<std::string> what;
  for (const GameEvent& e : events_) what.push_back(e.what);
  return what;
}

void ScriptedGame::forget_events() {
  std::lock_guard lock(lock_);
  events_.clear();
  events_.shrink_to_fit();
}

// Includes the battle under way.
std::size_t ScriptedGame::battles_started() const {
  std::lock_guard lock(lock_);
  return next_battle_;
}

}  // namespace quarv::test
