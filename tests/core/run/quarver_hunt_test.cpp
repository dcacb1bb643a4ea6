// Whole hunts: the run thread's body (quarver::run_until_stopped around
// RunContext::run) against the scripted game, on the virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/files.h"
#include "battle/battle.h"
#include "menu/menu.h"
#include "run/quarver.h"
#include "run/shared_state.h"
#include "support/discord_hook.h"
#include "support/scripted_game.h"
#include "support/test_run.h"
#include "support/virtual_clock.h"
#include "vision/vision.h"

namespace quarv {
namespace {

// Hunts until the run's clock reaches `stop_at`, then the window stops it.
void hunt(test::VirtualClock& clock, test::TestRun& run, double stop_at) {
  // after() takes a delay from now, hence the subtraction of the time already slept. The stop has
  // to be scheduled first, because run_until_stopped does not return before it. The lambda holds
  // its own copy of the shared pointer, as run.ctx is moved away on the next line and must not be
  // used after hunt().
  clock.after(stop_at - clock.slept(), [shared = run.shared] { shared->shutdown(); });
  quarver::run_until_stopped(std::move(run.ctx));
}

// The pieces of a text between separators.
std::vector<std::string> pieces(std::string_view text, std::string_view between) {
  // A separator at the very end leaves an empty last piece: "a,b," gives "a", "b" and "". Callers
  // have to skip it. `between` must not be empty, or `at` would never move on.
  std::vector<std::string> out;
  for (std::size_t at = 0;;) {
    std::size_t end = text.find(between, at);
    // When no separator is left, `end` is npos and substr cuts the length down to the rest of the
    // text.
    out.emplace_back(text.substr(at, end - at));
    if (end == std::string_view::npos) return out;
    at = end + between.size();
  }
}

// encounters.csv's species, each run of repeats as one.
std::vector<std::string> species_met(const test::TestRun& run) {
  std::vector<std::string> met;
  std::vector<std::string> rows = pieces(run.data.read("encounters.csv"), "\r\n");
  // Row 0 is the header.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::vector<std::string> fields = pieces(rows[i], ",");
    // The file ends in a line break, so the last row can be an empty piece with no species field.
    if (fields.size() < 2) continue;
    // Only neighbours are folded: Pidgey, Pidgey, Rattata gives two names, but Pidgey, Rattata,
    // Pidgey stays three. Two battles in a row with the same species would look like one, so the
    // scripts here vary them.
    if (met.empty() || met.back() != fields[1]) met.push_back(fields[1]);
  }
  return met;
}

// The actions of encounters.csv's rows, in order.
std::vector<std::string> actions_recorded(const test::TestRun& run) {
  std::vector<std::string> actions;
  std::vector<std::string> rows = pieces(run.data.read("encounters.csv"), "\r\n");
  // The action is the last column. Repeats are kept here, unlike in species_met, so the result has
  // one entry for each row and shows a battle recorded twice.
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (!rows[i].empty()) actions.push_back(pieces(rows[i], ",").back());
  return actions;
}

// Compares whole texts, so "click Run" does not count a longer event that merely contains it.
std::size_t times(const std::vector<std::string>& texts, std::string_view text) {
  return std::size_t(std::count(texts.begin(), texts.end(), text));
}

TEST(QuarverHunt, ThirtyEncountersRunFromButTheWantedOneHeldUntilTheUserIsBack) {
  // Declared before the run, so it is destroyed after it and the server still stands while the run
  // that posts to it is torn down.
  test::DiscordHook discord;
  test::VirtualClock clock;
  test::TestRun run;
  // Settings go in before start(), and the scripted game is put on the desktop after it; the tests
  // here keep to that order.
  run.config = test::test_config(R"({"webhook": ")" + discord.server.url("/hook") +
                                 R"(", "targets": [{"species": "Marill"}], "notify": []})");
  run.start();
  test::GameScript script{.width = 640, .height = 360, .scale = 0.25, .capture_seconds = 0.1};
  const char* species[] = {"Pidgey", "Rattata", "Zubat", "Geodude", "Oddish"};
  constexpr std::size_t WANTED = 15, ENCOUNTERS = 30;
  for (std::size_t i = 1; i <= ENCOUNTERS; ++i) {
    // Battle 1 is species[1], Rattata, and battle 5 wraps round to Pidgey. Neighbouring battles
    // differ, and none of the five names is the target, so only battle 15 can be held.
    test::WildBattle wild{.enemy = Encounter{.species = species[i % 5], .level = std::to_string(i)}, .after = 2};
    if (i == WANTED) {
      // Replaces the whole enemy, including the level the loop gave it, so the wanted one is level
      // 12 and not 15.
      wild.enemy = Encounter{.species = "Marill", .level = "12"};
      wild.flees_after = 60;  // the user lets it go
    }
    script.battles.push_back(wild);
  }
  auto game = test::ScriptedGame::on(*run.desktop, script);
  // The layout turns this point into screen pixels for the small window. It has to be the spot
  // where the hunt rests its pointer, because the keep-alive event is compared as a whole text,
  // rounded to whole pixels.
  Point park = game->layout().screen_point(1550, 960);
  const std::string keep_alive = fmt::format("click ({:.0f}, {:.0f}) on the battle: nothing there", park.x, park.y);

  // The user: back at the pointer after two keep-alive clicks, on again
  // once the wanted one has fled; the window stops the run after the last.
  bool moved = false, resumed = false;
  // run_until_stopped blocks, so this hook is the test's way to act in the middle of the hunt. It
  // can run many times, and the two flags make each user action happen once.
  clock.after_sleep = [&](double) {
    std::vector<std::string> events = game->event_texts();
    // Waiting for two keep-alive clicks shows that the hold repeats its click, not just that it
    // starts.
    if (!moved && times(events, keep_alive) >= 2) {
      moved = true;
      // 40 pixels to the side is enough for the hunt to notice that someone else moved the
      // pointer.
      run.desktop->set_cursor(Point{park.x + 40, park.y});
    }
    // All of these must hold before resuming: the user was seen, the pause took effect, battle 15
    // is the latest, and it has ended. toggle_pause() flips the state, so a call while still
    // running would pause the hunt instead.
    if (moved && !resumed && !run.shared->running && game->battles_started() == WANTED &&
        game->screen_name() == "overworld") {
      resumed = true;
      run.shared->toggle_pause();
    }
    // The stop comes back in the overworld, not at the start of battle 30, so that the last battle
    // is run from and recorded too.
    if (game->battles_started() == ENCOUNTERS && game->screen_name() == "overworld" && !run.shared->stop)
      run.shared->shutdown();
  };
  quarver::run_until_stopped(std::move(run.ctx));
  // The hook refers to locals declared after the clock. Clearing it keeps a later sleep from
  // calling into them once they are gone.
  clock.after_sleep = nullptr;

  std::vector<std::string> events = game->event_texts();
  EXPECT_EQ(game->battles_started(), ENCOUNTERS);
  // 29 of the 30: the wanted one leaves by itself, so it has neither a Run click nor a "got away".
  EXPECT_EQ(times(events, "click Run"), ENCOUNTERS - 1);
  EXPECT_EQ(times(events, "got away"), ENCOUNTERS - 1);
  EXPECT_GE(times(events, keep_alive), 2u);
  // Every click of the hunt is a Run click or a keep-alive click.
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.starts_with("click"); }),
            std::ptrdiff_t(ENCOUNTERS - 1 + times(events, keep_alive)));

  std::vector<std::string> expected(ENCOUNTERS, "ran");
  // WANTED counts from 1, the vector from 0, so battle 15 is element 14.
  expected[WANTED - 1] = "found";
  EXPECT_EQ(actions_recorded(run), expected);
  // One line each shows that the move of the pointer was taken as a single return and led to a
  // single pause.
  EXPECT_EQ(run.frontend->lines_with("you're back").size(), 1u);
  EXPECT_EQ(run.frontend->lines_with("|| paused.").size(), 1u);

  // One Discord post: the find, with the enemy's picture.
  run.shared->webhook.post("the end");
  // "the end" is a marker. Finding it in second place proves the find was the only post before it,
  // which the number of posts alone would not show.
  std::vector<test::RecordedRequest> posts = discord.posts(2);
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_TRUE(test::posted_text(posts[0], "Marill")) << posts[0].body.substr(0, 300);
  EXPECT_TRUE(test::posted_picture(posts[0]));
  EXPECT_TRUE(test::posted_text(posts[1], "the end"));

  // The published states: the count going up one encounter at a time, the
  // wanted one shown as wanted, then the pause.
  std::vector<Json> states = run.frontend->states();
  std::uint32_t count = 0;
  std::optional<std::size_t> wanted_at, paused_at;
  for (std::size_t i = 0; i < states.size(); ++i) {
    std::uint32_t now = states[i]["count"];
    // A state may be published again with the same count, but no encounter may be skipped: 14, 14,
    // 15 passes, 14, 16 fails.
    EXPECT_TRUE(now == count || now == count + 1) << states[i].dump();
    count = now;
    // Only the first wanted state is looked at; by then the count must already include the wanted
    // encounter, so it reads 15.
    if (!wanted_at && states[i]["wanted"] == true) {
      wanted_at = i;
      EXPECT_EQ(states[i]["enc"], "Marill");
      EXPECT_EQ(now, WANTED);
    }
    // Searched only from the wanted state on, so a state published as not running before the find
    // can't stand in for the pause.
    if (wanted_at && !paused_at && states[i]["running"] == false) paused_at = i;
  }
  EXPECT_EQ(count, ENCOUNTERS);
  EXPECT_TRUE(wanted_at);
  EXPECT_TRUE(paused_at);
}

TEST(QuarverHunt, ClosesAChatOverTheBoxAndReportsABoxThatNeverReadsOnce) {
  test::DiscordHook discord;
  test::VirtualClock clock;
  test::TestRun run;
  run.config = test::test_config(discord.settings());
  run.start();
  // A small screen keeps the many looks of the long wait cheap.
  test::GameScript script{.width = 640, .height = 360, .scale = 0.25, .capture_seconds = 0.1};
  // The waits and battle lengths add up to 3 + 4 + 3 + 40 + 3 + 3 = 56 s, which leaves room before
  // the stop at 70 s.
  script.battles = {
      {.enemy = Encounter{.species = "Eevee", .level = "12"}, .after = 3, .chat = {"Guest1: hi all"},
       .flees_after = 4},
      // The box stays out of sight for 40 s, then the wild Pokemon flees.
      {.enemy = Encounter{.species = "Ditto", .level = "30"}, .after = 3, .flees_after = 40,
       .dress = [](test::BattleScene& s) { s.enemy_box = test::Place::hidden(); }},
      {.enemy = Encounter{.species = "Pidgey", .level = "4"}, .after = 3, .flees_after = 3},
  };
  auto game = test::ScriptedGame::on(*run.desktop, script);

  hunt(clock, run, 70);
  EXPECT_EQ(game->battles_started(), 3u);
  // The chat was closed before the box was read; the box that never read
  // made no encounter.
  std::vector<std::string> events = game->event_texts();
  auto chat_closed = std::find(events.begin(), events.end(), "click chat");
  ASSERT_NE(chat_closed, events.end()) << testing::PrintToString(events);
  // The search above shows that the chat was clicked at least once; this rules out a second click,
  // which could open it again.
  EXPECT_EQ(std::count(events.begin(), events.end(), "click chat"), 1);
  EXPECT_EQ(run.frontend->lines_with("closing the chat").size(), 1u);
  // Ditto is missing because an encounter is recorded only once its box has been read.
  EXPECT_EQ(species_met(run), (std::vector<std::string>{"Eevee", "Pidgey"}));

  // One trouble report for the 40 s of the unread box, with its picture.
  run.shared->webhook.post("the end");
  std::vector<test::RecordedRequest> posts = discord.posts(2);
  ASSERT_EQ(posts.size(), 2u);
  // The box stays hidden for 40 s, more than twice the 15 s limit, so a report that came again
  // after each limit would show up before the marker.
  EXPECT_TRUE(test::posted_text(posts[0], "orvelle: can't read the enemy's box for 15 s, waiting."));
  EXPECT_TRUE(test::posted_picture(posts[0]));
  EXPECT_TRUE(test::posted_text(posts[1], "the end"));
  // ElementsAre with one matcher also fixes the number of lines: exactly one, and it names the
  // picture.
  EXPECT_THAT(run.frontend->lines_with("can't read the enemy's box"),
              testing::ElementsAre(testing::HasSubstr("trouble.png")));
  // The stop message has to be the last thing the hunt says.
  EXPECT_EQ(run.frontend->lines().back(), "stopped.");
}

TEST(QuarverHunt, ADataFolderThatCannotBeWrittenSaysSoOnceForEachFileAndTheHuntGoesOn) {
  test::VirtualClock clock;
  test::TestRun run;
  // Its parent is a file: nothing can be made in it.
  run.data.write("blocked", "not a folder");
  // Set before start(), like the settings. The path runs through a plain file, so creating the
  // folder fails whatever rights the user running the test has.
  run.data_dir = run.data.path() / "blocked" / "Quarv";
  run.config = test::test_config(R"({"targets": [{"species": "Entei"}], "notify": []})");
  run.start();
  test::GameScript script{.width = 640, .height = 360, .scale = 0.25, .capture_seconds = 0.1};
  // Two battles to run from give the encounters file more than one failing write. Entei is the
  // target and stays for 20 s, so a find has to be handled without a folder as well.
  script.battles = {{.enemy = Encounter{.species = "Pidgey", .level = "4"}, .after = 3},
                    {.enemy = Encounter{.species = "Rattata", .level = "5"}, .after = 3},
                    {.enemy = Encounter{.species = "Entei", .level = "40"}, .after = 3, .flees_after = 20}};
  auto game = test::ScriptedGame::on(*run.desktop, script);

  hunt(clock, run, 60);
  std::vector<std::string> events = game->event_texts();
  std::vector<std::string> ran = {"battle 1: Pidgey Lv4", "click Run", "got away",
                                  "battle 2: Rattata Lv5", "click Run", "got away", "battle 3: Entei Lv40"};
  // Only the first seven events matter; what follows while Entei is held is cut off. The min keeps
  // resize from padding a short list with empty texts, so a hunt that stalled fails with its real
  // events.
  events.resize(std::min(events.size(), ran.size()));
  EXPECT_EQ(events, ran);
  std::vector<NotifyKind> calls = run.desktop->record().notifications;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), NotifyKind::Found), 1) << "the find is still called out";
  // Two rows and a calibration or more, but one line each.
  for (const char* file : {"encounters.csv", "calibration.json"}) {
    // The text ends in a colon and a space, so a line longer than this must carry a reason after
    // it.
    std::string head = "can't write " + files::utf8(run.data_dir / file) + ": ";
    std::vector<std::string> said = run.frontend->lines_with(head);
    ASSERT_EQ(said.size(), 1u) << file << "\n" << testing::PrintToString(run.frontend->lines());
    EXPECT_GT(said[0].size(), head.size()) << "the reason";
  }
  // Only the end of the picture's name is checked below, with the species in lower case; the part
  // before it is left open.
  std::vector<std::string> find = run.frontend->lines_with("can't write " + files::utf8(run.data_dir / "finds"));
  ASSERT_EQ(find.size(), 1u) << testing::PrintToString(run.frontend->lines());
  EXPECT_NE(find[0].find("-entei.png: "), std::string::npos) << find[0];
  // Neither the folder nor anything standing in for it may appear.
  EXPECT_FALSE(std::filesystem::exists(run.data_dir));
}

TEST(QuarverHunt, GoesOnOnceRobloxIsBack) {
  test::VirtualClock clock;
  test::TestRun run;
  run.start();
  test::GameScript script{.width = 640, .height = 360, .scale = 0.25, .capture_seconds = 0.1};
  // The game is gone from 8 s to 38 s. Battle 1 comes at 3 s and is over before that, and the stop
  // at 50 s leaves 12 s for battle 2 after the return.
  script.closings = {{.at = 8, .seconds = 30}};
  script.battles = {{.enemy = Encounter{.species = "Pidgey", .level = "4"}, .after = 3},
                    {.enemy = Encounter{.species = "Rattata", .level = "5"}, .after = 3}};
  auto game = test::ScriptedGame::on(*run.desktop, script);

  hunt(clock, run, 50);
  // The whole list is compared, so it also shows that no click was made between the closing and
  // the reopening.
  EXPECT_EQ(game->event_texts(),
            (std::vector<std::string>{"battle 1: Pidgey Lv4", "click Run", "got away", "Roblox closed",
                                      "Roblox open again", "battle 2: Rattata Lv5", "click Run", "got away"}));
  EXPECT_EQ(species_met(run), (std::vector<std::string>{"Pidgey", "Rattata"}));
  EXPECT_EQ(run.frontend->lines().back(), "stopped.");
}

// Catch settings for the scripted game's backpack: a Great Ball first, then
// Poke Balls, no sleep plan.
constexpr std::string_view CATCH_SETTINGS =
    R"("catch": {"first_ball": "Great Ball", "awake_ball": "Poke Ball", "asleep_ball": "Poke Ball",
                 "new_ball": false, "timer_ball": false, "sleep_with": false)";

// The events from the first one that is `from` up to the one before `to`
// (to the end when there is none).
std::vector<std::string> events_between(const std::vector<std::string>& events, std::string_view from,
                                        std::string_view to) {
  // If `from` never happened, both searches end at the end and the result is empty, so a
  // comparison with expected events fails instead of reading past the list.
  auto start = std::find(events.begin(), events.end(), from);
  auto end = std::find(start, events.end(), to);
  // The braces pick the vector's range constructor, since iterators can't be turned into strings.
  return {start, end};
}

// A catch's end, then the save through the MENU.
const std::vector<std::string> CAUGHT_AND_SAVED{"caught", "click MENU", "click Save", "click answer", "click MENU"};

TEST(QuarverHunt, AnAutoCatchThrowsFromTheBackpackPostsTheCatchSavesAndHuntsOn) {
  test::DiscordHook discord;
  test::VirtualClock clock;
  test::TestRun run;
  // CATCH_SETTINGS leaves its object open so that a test can add more keys. Here {} takes the
  // settings and the doubled brace after it, which fmt prints as one, closes the object.
  run.config = test::test_config(discord.settings(fmt::format(R"(, "notify": [{{"species": "Marill"}}], {}}})",
                                                              CATCH_SETTINGS)));
  run.start();
  test::GameScript script{.width = 640, .height = 360, .scale = 0.25, .capture_seconds = 0.1};
  script.battles = {
      {.enemy = Encounter{.species = "Pidgey", .level = "4"}, .after = 3},
      {.enemy = Encounter{.species = "Marill", .level = "12"}, .after = 3,
       .turns = {test::TurnEnd::BrokeFree, test::TurnEnd::Caught}},
      {.enemy = Encounter{.species = "Rattata", .level = "5"}, .after = 3},
  };
  auto game = test::ScriptedGame::on(*run.desktop, script);

  hunt(clock, run, 120);
  std::vector<std::string> events = game->event_texts();
  ASSERT_EQ(game->battles_started(), 3u) << testing::PrintToString(events);
  // The catch: a Great Ball it broke free from, then a Poke Ball, both
  // through the battle's backpack; no Run click in that battle.
  std::vector<std::string> catching = events_between(events, "battle 2: Marill Lv12", "caught");
  // One trip to the bag for each ball: the first turn ends with the ball broken, the second with
  // the catch.
  EXPECT_EQ(times(catching, "click Bag"), 2u) << testing::PrintToString(catching);
  EXPECT_THAT(catching, testing::Contains("used Great Ball"));
  EXPECT_THAT(catching, testing::Contains("used Poke Ball"));
  EXPECT_EQ(times(catching, "click Run"), 0u);
  // The save through the MENU right after it, before the next battle,
  // which is run from.
  EXPECT_EQ(events_between(events, "caught", "battle 3: Rattata Lv5"),
            CAUGHT_AND_SAVED);
  // With the catch over, the hunt is back to running from what it doesn't want.
  EXPECT_EQ(events_between(events, "battle 3: Rattata Lv5", ""),
            (std::vector<std::string>{"battle 3: Rattata Lv5", "click Run", "got away"}));
  // A caught battle gets one row with its result, not an extra row for each ball.
  EXPECT_EQ(actions_recorded(run), (std::vector<std::string>{"ran", "caught", "ran"}));
  EXPECT_EQ(run.frontend->lines_with("  catch: caught (2 ball(s), last Poke Ball, 2 turns)").size(), 1u);
  // The hunt's own word that the save went through, next to the clicks checked above.
  EXPECT_EQ(run.frontend->lines_with("(game saved)").size(), 1u);

  run.shared->webhook.post("the end");
  std::vector<test::RecordedRequest> posts = discord.posts(2);
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_TRUE(test::posted_text(posts[0], "Caught: Marill (2 ball(s), last Poke Ball, 2 turns)"))
      << posts[0].body.substr(0, 300);
  EXPECT_TRUE(test::posted_picture(posts[0]));
  EXPECT_TRUE(test::posted_text(posts[1], "the end"));
}

TEST(QuarverHunt, APracticeCatchIsTakenOnceAndPostsNothing) {
  test::DiscordHook discord;
  test::VirtualClock clock;
  test::TestRun run;
  run.config = test::test_config(discord.settings(fmt::format(", {}}}", CATCH_SETTINGS)));
  // Allows one practice catch. Pidgey is not named in the settings, so without this it would be
  // run from like Rattata.
  run.options.practice = 1;
  run.start();
  test::GameScript script{.width = 640, .height = 360, .scale = 0.25, .capture_seconds = 0.1};
  script.battles = {
      {.enemy = Encounter{.species = "Pidgey", .level = "4"}, .after = 3, .turns = {test::TurnEnd::Caught}},
      {.enemy = Encounter{.species = "Rattata", .level = "5"}, .after = 3},
  };
  auto game = test::ScriptedGame::on(*run.desktop, script);

  hunt(clock, run, 90);
  std::vector<std::string> events = game->event_texts();
  ASSERT_EQ(game->battles_started(), 2u) << testing::PrintToString(events);
  // A practice catch throws no first ball of its own: the Poke Ball.
  std::vector<std::string> catching = events_between(events, "battle 1: Pidgey Lv4", "caught");
  EXPECT_THAT(catching, testing::Contains("used Poke Ball")) << testing::PrintToString(catching);
  EXPECT_EQ(times(catching, "click Run"), 0u);
  // The count is used up by the catch, which is why battle 2 is run from.
  EXPECT_EQ(run.shared->practice_left.load(), 0u);
  EXPECT_EQ(actions_recorded(run), (std::vector<std::string>{"caught", "ran"}));
  EXPECT_EQ(run.frontend->lines_with(" practice").size(), 1u);
  // A catch asks for a save, practice or not.
  EXPECT_EQ(events_between(events, "caught", "battle 2: Rattata Lv5"),
            CAUGHT_AND_SAVED);

  // Whatever it had posted would have come before this.
  run.shared->webhook.post("the end");
  std::vector<test::RecordedRequest> posts = discord.posts(1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_TRUE(test::posted_text(posts[0], "the end")) << posts[0].body.substr(0, 300);
}

TEST(QuarverHunt, ACatchThatFailsIsPostedAndRunFrom) {
  struct Case {
    const char* what;
    // Put after "on_fail" inside the catch object, so it has to start with a comma.
    std::string limits;  // catch settings
    // With max_turns 3 each turn takes one ball, a Great Ball and then two Poke Balls, so three
    // are thrown. With max_balls 2 the plan ends after the second, and its post has a shorter
    // wording.
    std::size_t balls;
    std::string post;
  } cases[] = {
      {"out of balls", R"(, "max_balls": 2)", 2, "Couldn't catch (gave up, 2 balls), ran from: Marill"},
      {"out of turns", R"(, "max_turns": 3)", 3,
       "Couldn't catch (gave up, 3 ball(s), last Poke Ball, 3 turns), ran from: Marill"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The hook, clock, run and game are built anew for each case, so events, rows and posts start
    // from nothing.
    test::DiscordHook discord;
    test::VirtualClock clock;
    test::TestRun run;
    run.config = test::test_config(discord.settings(fmt::format(
        R"(, "notify": [{{"species": "Marill"}}], {}, "on_fail": "run"{}}})", CATCH_SETTINGS, c.limits)));
    run.start();
    test::GameScript script{.width = 640, .height = 360, .scale = 0.25, .capture_seconds = 0.1};
    // Every ball breaks free.
    script.battles = {{.enemy = Encounter{.species = "Marill", .level = "12"}, .after = 3},
                      {.enemy = Encounter{.species = "Rattata", .level = "5"}, .after = 3}};
    auto game = test::ScriptedGame::on(*run.desktop, script);

    hunt(clock, run, 120);
    std::vector<std::string> events = game->event_texts();
    ASSERT_EQ(game->battles_started(), 2u) << testing::PrintToString(events);
    // Cut before battle 2, whose own Run click would otherwise be taken for the one that ends the
    // failed catch.
    std::vector<std::string> catching = events_between(events, "battle 1: Marill Lv12", "battle 2: Rattata Lv5");
    // Both the start and the end of the text are checked, so another item used from the bag is not
    // counted as a ball.
    EXPECT_EQ(std::count_if(catching.begin(), catching.end(),
                            [](const std::string& e) { return e.starts_with("used ") && e.ends_with(" Ball"); }),
              std::ptrdiff_t(c.balls))
        << testing::PrintToString(catching);
    // Run from once the plan gave up: the Run click is the battle's last.
    ASSERT_GE(catching.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(catching.end() - 2, catching.end()),
              (std::vector<std::string>{"click Run", "got away"}));
    // The row keeps the result of the catch, "gave up", although the battle was then left by
    // running.
    EXPECT_EQ(actions_recorded(run), (std::vector<std::string>{"gave up", "ran"}));

    run.shared->webhook.post("the end");
    std::vector<test::RecordedRequest> posts = discord.posts(2);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_TRUE(test::posted_text(posts[0], c.post)) << posts[0].body.substr(0, 300);
    EXPECT_TRUE(test::posted_picture(posts[0]));
    EXPECT_TRUE(test::posted_text(posts[1], "the end"));
  }
}

TEST(QuarverHunt, AWildPokemonThatFaintsMidCatchIsRecordedAndTheGamesQuestionDeclined) {
  struct Case {
    const char* what;
    // A move one of the user's team could learn after the faint; without one the game asks
    // nothing.
    std::optional<std::string> learns;
    std::vector<std::string> after_faint;  // the events from the faint to the next battle
  } cases[] = {
      {"the battle just ends", std::nullopt, {"the wild Pokemon fainted"}},
      {"a move to learn first", "Slam", {"the wild Pokemon fainted", "click Don't learn"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::DiscordHook discord;
    test::VirtualClock clock;
    test::TestRun run;
    run.config = test::test_config(
        discord.settings(fmt::format(R"(, "notify": [{{"species": "Marill"}}], {}}})", CATCH_SETTINGS)));
    run.start();
    test::GameScript script{.width = 640, .height = 360, .scale = 0.25, .capture_seconds = 0.1};
    // Poisoned, it faints at the end of the first turn.
    script.battles = {{.enemy = Encounter{.species = "Marill", .level = "12", .status = "PSN"}, .after = 3,
                       .turns = {test::TurnEnd::WildFainted}, .learns = c.learns},
                      {.enemy = Encounter{.species = "Rattata", .level = "5"}, .after = 3}};
    auto game = test::ScriptedGame::on(*run.desktop, script);

    hunt(clock, run, 90);
    std::vector<std::string> events = game->event_texts();
    ASSERT_EQ(game->battles_started(), 2u) << testing::PrintToString(events);
    // The next battle is added to what each case expects, so an unanswered question that blocks
    // the overworld shows up as a missing battle.
    std::vector<std::string> expected = c.after_faint;
    expected.insert(expected.end(), {"battle 2: Rattata Lv5", "click Run", "got away"});
    EXPECT_EQ(events_between(events, "the wild Pokemon fainted", ""), expected);
    EXPECT_EQ(actions_recorded(run), (std::vector<std::string>{"fainted", "ran"}));
    // The Great Ball is thrown before the poison takes effect at the end of the turn, so it still
    // counts.
    EXPECT_EQ(run.frontend->lines_with("  catch: fainted (1 ball(s), last Great Ball, 1 turns)").size(), 1u);
    // The answer is logged only when the question was asked, which ties the line to the dialog and
    // not to the faint.
    EXPECT_EQ(run.frontend->lines_with("after the battle: \"Don't learn\"").size(), c.learns ? 1u : 0u);
    EXPECT_TRUE(run.frontend->lines_with("battle didn't end").empty());

    run.shared->webhook.post("the end");
    std::vector<test::RecordedRequest> posts = discord.posts(2);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_TRUE(
        test::posted_text(posts[0], "Lost: Marill fainted before it was caught (1 ball(s), last Great Ball, 1 turns)."))
        << posts[0].body.substr(0, 300);
    EXPECT_TRUE(test::posted_picture(posts[0]));
  }
}

TEST(QuarverHunt, OneQuietAlertPerQuietSpell) {
  test::DiscordHook discord;
  test::VirtualClock clock;
  test::TestRun run;
  // One minute is shorter than the 100 s spells below, so each of them passes the limit.
  run.config = test::test_config(discord.settings(R"(, "notify": [], "quiet_alert_minutes": 1)"));
  run.start();
  test::GameScript script{.width = 640, .height = 360, .scale = 0.25, .capture_seconds = 0.1};
  // Two spells of 100 s without a battle, the second one until the stop.
  script.battles = {{.enemy = Encounter{.species = "Pidgey", .level = "4"}, .after = 3},
                    {.enemy = Encounter{.species = "Rattata", .level = "5"}, .after = 100},
                    {.enemy = Encounter{.species = "Zubat", .level = "6"}, .after = 3}};
  auto game = test::ScriptedGame::on(*run.desktop, script);

  // The waits come to 3 + 100 + 3 = 106 s, so the stop at 220 s leaves well over a minute for a
  // second spell after Zubat.
  hunt(clock, run, 220);
  ASSERT_EQ(game->battles_started(), 3u);
  EXPECT_EQ(species_met(run), (std::vector<std::string>{"Pidgey", "Rattata", "Zubat"}));

  // One alert in each spell: the encounter lines and the alerts in turn.
  std::vector<std::string> seen;
  // Alerts and encounters go into one list because their order is the point: an encounter has to
  // end the spell before another alert may come. An alert repeated within a spell would appear
  // twice in a row.
  for (const std::string& line : run.frontend->lines()) {
    if (line.find("(no encounter for 1 min, screenshot: ") != std::string::npos) seen.emplace_back("alert");
    // Asking for " Lv" after the name picks the lines that report an encounter with its level.
    for (const char* species : {"Pidgey", "Rattata", "Zubat"})
      if (line.find(fmt::format("{} Lv", species)) != std::string::npos) seen.emplace_back(species);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Pidgey", "alert", "Rattata", "Zubat", "alert"}));
  run.shared->webhook.post("the end");
  std::vector<test::RecordedRequest> posts = discord.posts(3);
  ASSERT_EQ(posts.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(test::posted_text(posts[i], "orvelle: no encounter for 1 min.")) << posts[i].body.substr(0, 300);
    EXPECT_TRUE(test::posted_picture(posts[i]));
  }
  EXPECT_TRUE(test::posted_text(posts[2], "the end"));
}

TEST(QuarverHuntGame, TheOverworldKeepsItsLeftoversUntilClosedAndSavesThroughTheMenu) {
  test::VirtualClock clock;
  test::TestRun run;
  run.start();
  test::GameScript script;
  // Only the first save gets this answer, a refusal with a wait of 12.
  script.save_answers = {test::save_wait_answer(12)};
  script.overworld.message = test::MessageBox{};  // left up from before
  script.battles = {{.enemy = Encounter{.species = "Oddish", .level = "9"}, .after = 5}};
  auto game = test::ScriptedGame::on(*run.desktop, script);

  // No wild battle while the message is up.
  clock.advance(20);
  EXPECT_EQ(game->screen_name(), "overworld");
  EXPECT_FALSE(game->overworld_clear());
  // The menu functions are called directly, without the hunt loop, so run.ctx is not moved away
  // and can be used throughout.
  ASSERT_TRUE(*menu::close_leftovers(run.ctx));
  EXPECT_TRUE(game->overworld_clear());

  // The first Save is refused with a wait, the next one goes through.
  auto saved = menu::save_game(run.ctx, 0);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(*saved);
  // The wait is read from the game's answer and left in the context for the caller. save_game does
  // not sit it out, and the second call here follows at once.
  EXPECT_EQ(run.ctx.save_wait, 12u);
  saved = menu::save_game(run.ctx, 0);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(*saved);
  EXPECT_TRUE(game->overworld_clear());

  // Once nothing is up, the battle comes.
  clock.advance(5);
  EXPECT_EQ(game->screen_name(), "battle");
  // Both saves make the same four clicks, so a refused one also dismisses its answer and closes
  // the MENU, leaving the overworld clear.
  EXPECT_EQ(game->event_texts(),
            (std::vector<std::string>{"click message", "click MENU", "click Save", "click answer", "click MENU",
                                      "click MENU", "click Save", "click answer", "click MENU",
                                      "battle 1: Oddish Lv9"}));
}

TEST(QuarverHuntGame, AMoveOrABallPlaysTheScriptedTurn) {
  struct Case {
    std::string ball;  // thrown from the backpack; none: Toxic from the fight menu
    test::TurnEnd end;
    // The kind says how the battle stands, not what happened in it: a plain turn, a ball that
    // failed and a faint on our side are all Turn, because the battle goes on.
    battle::TurnKind kind;
    std::vector<std::string> events;  // after the move's click
    std::string screen_after;
    std::string lead_after;
  } cases[] = {
      {"", test::TurnEnd::Plain, battle::TurnKind::Turn, {}, "battle", "Clodsire"},
      {"", test::TurnEnd::WildFainted, battle::TurnKind::Fainted, {"the wild Pokemon fainted"}, "overworld",
       "Clodsire"},
      {"", test::TurnEnd::WildFled, battle::TurnKind::Over, {"the wild Pokemon fled"}, "overworld", "Clodsire"},
      {"", test::TurnEnd::OursFainted, battle::TurnKind::Turn,
       {"Clodsire fainted", "click card 2", "click Send Out", "sent out Pidgey"}, "battle", "Pidgey"},
      {"Great Ball", test::TurnEnd::Caught, battle::TurnKind::Caught, {"caught"}, "overworld", "Clodsire"},
      {"Great Ball", test::TurnEnd::BrokeFree, battle::TurnKind::Turn, {}, "battle", "Clodsire"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.events));
    test::VirtualClock clock;
    test::TestRun run;
    run.start();
    test::GameScript script;
    script.battles = {{.enemy = Encounter{.species = "Zubat", .level = "6"}, .after = 1, .turns = {c.end}}};
    auto game = test::ScriptedGame::on(*run.desktop, script);
    // Equal to the battle's wait, so the battle is up when the look is taken.
    clock.advance(1);
    // The move, the bag and await_turn all work from the layout found here, so without one the
    // case can't go on.
    Look seen = vision::look(run.ctx, std::nullopt);
    ASSERT_TRUE(seen.layout);

    std::vector<std::string> expected{"battle 1: Zubat Lv6"};
    if (c.ball.empty()) {
      auto used = battle::use_move(run.ctx, *seen.layout, "Toxic");
      ASSERT_TRUE(used);
      EXPECT_EQ(*used, battle::MoveUse::Used);
      // The call also leaves the move's PP in the context.
      EXPECT_EQ(run.ctx.used_move_pp, 10);
      expected.insert(expected.end(), {"click Fight", "click move Toxic"});
    } else {
      auto used = menu::use_bag_item(run.ctx, *seen.layout, "Pokeballs", c.ball, std::nullopt, true);
      ASSERT_TRUE(used);
      std::vector<std::string> events = game->event_texts();
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.back(), "used " + c.ball);
      // The clicks through the bag are not spelled out; the events so far are taken over once the
      // last of them is known to be the throw. What the turn adds is then compared exactly.
      expected = events;
    }
    // For a faint on our side this also picks and sends out the next one: nothing else here clicks
    // after the move, yet "click card 2" and "click Send Out" are expected.
    auto outcome = battle::await_turn(run.ctx, *seen.layout);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, c.kind);
    ASSERT_FALSE(outcome->texts.empty());
    EXPECT_EQ(outcome->texts.front(), c.ball.empty() ? "Clodsire used Toxic!" : "You threw a " + c.ball + "!");
    // The note is added to the turn's texts only when ours fainted. As the kind is Turn either
    // way, it is how a caller learns that the lead has changed.
    bool asked_next = std::find(outcome->texts.begin(), outcome->texts.end(), battle::YOURS_FAINTED_NOTE) !=
                      outcome->texts.end();
    EXPECT_EQ(asked_next, c.end == test::TurnEnd::OursFainted);

    // What the turn came to shows once its last message has gone.
    clock.advance(2);
    EXPECT_EQ(game->screen_name(), c.screen_after);
    std::vector<std::string> events = game->event_texts();
    expected.insert(expected.end(), c.events.begin(), c.events.end());
    EXPECT_EQ(events, expected);
    // The lead changes only in the case where ours fainted; otherwise it is still the one that
    // started, even after the battle has ended.
    EXPECT_EQ(game->battle().lead, c.lead_after);
  }
}

}  // namespace
}  // namespace quarv
