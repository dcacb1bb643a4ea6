// The practice game as the program meets it: a real window titled "Roblox" on
// this machine's screen (test.sh gives the tests one), seen through the
// platform's own desktop, which clicks, turns the wheel and types into it for
// real; and its log of what it got.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "base/files.h"
#include "desktop/platform.h"
#include "image/px.h"
#include "practice_game/game.h"
#include "run/run_context.h"
#include "support/discord_hook.h"
#include "support/eventually.h"
#include "support/run_program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "vision/vision.h"

namespace quarv::practice {
namespace {

using test::eventually;

// How two pictures differ, for a failure's message.
std::string differences(const Frame& seen, const Frame& painted) {
  if (seen.width != painted.width || seen.height != painted.height)
    return fmt::format("the screen is {}x{}, the game {}x{}", seen.width, seen.height, painted.width, painted.height);
  std::size_t count = 0;
  std::string first;
  for (std::uint32_t y = 0; y < seen.height; ++y)
    for (std::uint32_t x = 0; x < seen.width; ++x) {
      const std::uint8_t *a = seen.at(x, y), *b = painted.at(x, y);
      if (std::equal(a, a + 3, b)) continue;
      if (!count++)
        first = fmt::format("first at ({}, {}): {},{},{} for {},{},{}", x, y, a[0], a[1], a[2], b[0], b[1], b[2]);
    }
  return fmt::format("{} pixels differ from the painted frame; {}", count, first);
}

// A logged point where the desktop put it: to the pixel, or one off where the
// platform makes it so (Wine's relative moves of a click's approach may land
// a pixel short).
bool near(const Json& line, Point at) {
  return std::abs(double(line["x"]) - std::round(at.x)) <= 1 && std::abs(double(line["y"]) - std::round(at.y)) <= 1;
}

// The game started with a script, and the platform's desktop to play it with.
class PracticeGameOnScreen : public ::testing::Test {
 protected:
  void start(const std::string& script) {
    std::vector<std::string> args{"--log", files::utf8(dir_.path() / "input.log")};
    if (!script.empty()) args.insert(args.end(), {"--script", files::utf8(dir_.write("script.json", script))});
    game_ = std::make_unique<test::RunningProgram>(QUARV_PRACTICE_GAME, args);
    ASSERT_TRUE(game_->started());
    ASSERT_TRUE(eventually([&] { return desktop_->roblox_open() || !game_->running(); }))
        << "no window titled \"Roblox\": " << game_->wait(0).err;
    ASSERT_TRUE(game_->running()) << game_->wait(0).err;
    ASSERT_TRUE(eventually([&] { return !log().empty(); }));
    started_ = log().front();
  }
  void TearDown() override {
    if (!game_) return;
    test::ProgramRun end = game_->stop();
    EXPECT_EQ(end.exit_code, 0) << end.err;
    EXPECT_FALSE(desktop_->roblox_open());
  }

  std::vector<Json> log() const {
    std::vector<Json> lines;
    std::string text = dir_.read("input.log");
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      auto line = json::parse(std::string_view(text).substr(at, end - at));
      if (line) lines.push_back(*line);
    }
    return lines;
  }
  std::vector<Json> lines_with(std::string_view key) const {
    std::vector<Json> out;
    for (Json& l : log())
      if (l.contains(key)) out.push_back(std::move(l));
    return out;
  }
  bool logged_event(std::string_view what) const {
    for (const Json& l : lines_with("event"))
      if (l["event"] == what) return true;
    return false;
  }

  // The game's layout as its first line tells it.
  Layout layout() const {
    const Json& m = started_["mute"];
    return Layout(Calibration{}, PixelRect{m[0], m[1], m[2], m[3]});
  }
  // The same game, made here: what the window must show.
  GameScript same_script(std::vector<WildBattle> battles) const {
    GameScript s;
    s.width = started_["width"];
    s.height = started_["height"];
    s.scale = started_["scale"];
    s.battles = std::move(battles);
    return s;
  }

  test::TempDir dir_;
  std::shared_ptr<Desktop> desktop_ = desktop::make_platform_desktop(std::make_shared<desktop::KeyState>());
  std::unique_ptr<test::RunningProgram> game_;
  Json started_;
};

TEST_F(PracticeGameOnScreen, ShowsTheOverworldThenTheBattleAndRunEndsIt) {
  start(R"({"run_animation": 0.5, "battles": [{"species": "Pidgey", "level": 7, "after": 1.5}]})");
  // Over the whole screen, the frame exactly as the painter made it (once
  // the window has drawn it).
  Frame overworld = make_game(same_script({}))->screen()->frame;
  Frame shot;
  EXPECT_TRUE(eventually([&] {
    shot = desktop_->screenshot();
    return shot.pixels == overworld.pixels;
  }, 5)) << differences(shot, overworld);
  EXPECT_EQ(shot.width, started_["width"]);
  EXPECT_EQ(shot.height, started_["height"]);
  EXPECT_FALSE(px::find_mute_button(shot, std::nullopt));

  ASSERT_TRUE(eventually([&] { return logged_event("battle 1: Pidgey Lv7"); })) << dir_.read("input.log");
  ASSERT_TRUE(eventually([&] { return px::find_mute_button(desktop_->screenshot(), std::nullopt).has_value(); }));
  shot = desktop_->screenshot();
  Layout l = layout();
  EXPECT_EQ(px::find_mute_button(shot, std::nullopt), l.mute);
  EXPECT_TRUE(px::battle_menu_up(shot, l));
  EXPECT_TRUE(px::enemy_box_visible(shot, l));

  // The run's Run click ends the battle once the animation has played.
  double x = l.screen_x(1568), y = l.screen_y(1070);
  desktop_->click(x, y, false);
  ASSERT_TRUE(eventually([&] { return logged_event("got away"); })) << dir_.read("input.log");
  std::vector<Json> clicks = lines_with("input");
  ASSERT_EQ(clicks.size(), 1u) << dir_.read("input.log");
  EXPECT_TRUE(near(clicks[0], {x, y})) << clicks[0];
  EXPECT_EQ(clicks[0]["button"], "left");
  EXPECT_EQ(clicks[0]["screen"], "battle");
  EXPECT_TRUE(logged_event("click Run"));
  EXPECT_TRUE(eventually([&] { return !px::find_mute_button(desktop_->screenshot(), std::nullopt); }));
}

TEST_F(PracticeGameOnScreen, LogsClicksWheelTurnsAndTyping) {
  start("");
  desktop_->click(100, 200, true);
  desktop_->click(101, 51, false);
  desktop_->scroll(300, 310, 2);
  desktop_->scroll(300, 310, -1);
  desktop_->focus_roblox();
  EXPECT_TRUE(desktop_->type_text("Pokémon Ω"));
  ASSERT_TRUE(eventually([&] {
    auto texts = lines_with("text");
    return !texts.empty() && texts.back()["field"] == "Pokémon Ω";
  })) << dir_.read("input.log");

  std::vector<Json> pointer;
  for (const Json& l : lines_with("input"))
    if (l["input"] == "click" || l["input"] == "wheel") pointer.push_back(l);
  struct Seen {
    const char* input;
    Point at;
    const char* button;
    int notches;
  };
  std::vector<Seen> expected{{"click", {100, 200}, "right", 0}, {"click", {101, 51}, "left", 0},
                             {"wheel", {300, 310}, "", 1},       {"wheel", {300, 310}, "", 1},
                             {"wheel", {300, 310}, "", -1}};
  ASSERT_EQ(pointer.size(), expected.size()) << dir_.read("input.log");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Json& l = pointer[i];
    const Seen& e = expected[i];
    EXPECT_EQ(l["input"], e.input) << l;
    EXPECT_TRUE(near(l, e.at)) << l;
    if (l["input"] == "click") EXPECT_EQ(l["button"], e.button) << l;
    else EXPECT_EQ(l["notches"], e.notches) << l;
  }

  // The desktop empties the field before it types: Ctrl+A, then BackSpace.
  std::vector<Json> keys = lines_with("key");
  auto pressed = [&](std::string_view key, bool ctrl) {
    return std::any_of(keys.begin(), keys.end(),
                       [&](const Json& k) { return k["key"] == key && k.contains("ctrl") == ctrl; });
  };
  EXPECT_TRUE(pressed("a", true)) << dir_.read("input.log");
  EXPECT_TRUE(pressed("BackSpace", false));
  EXPECT_TRUE(pressed("End", false));
  std::string typed;
  for (const Json& t : lines_with("text")) typed += std::string(t["text"]);
  EXPECT_EQ(typed, "Pokémon Ω");
}

// Reading the box takes a text recogniser (not there under Wine).
TEST_F(PracticeGameOnScreen, TheRunReadsTheEncounterOnItsScreen) {
  start(R"({"battles": [{"species": "Marill", "level": "12", "shiny": true, "after": 0}]})");
  ASSERT_TRUE(eventually([&] { return px::find_mute_button(desktop_->screenshot(), std::nullopt).has_value(); }));
  RunContext ctx;
  ctx.desktop = desktop_;
  Look look = vision::look(ctx, std::nullopt);
  ASSERT_TRUE(look.layout);
  Encounter read = vision::read_enemy_box(ctx, look.frame, *look.layout);
  EXPECT_EQ(read, (Encounter{.species = "Marill", .level = "12", .shiny = true})) << ctx.box_notes;
}

#ifndef _WIN32
// The pieces of a line of text between separators, without a line's "\r".
std::vector<std::string> pieces(std::string_view text, char between) {
  std::vector<std::string> out;
  for (std::size_t at = 0;;) {
    std::size_t end = text.find(between, at);
    std::string_view piece = text.substr(at, end - at);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    out.emplace_back(piece);
    if (end == std::string_view::npos) return out;
    at = end + 1;
  }
}

// `quarv --terminal` as a user starts it, on this desktop: its settings
// folder a temporary one, the website and Discord on loopback servers.
// (Reading the battles takes a text recogniser.)
class TerminalRun {
 public:
  // `rules`: the settings' members besides the webhook.
  TerminalRun(std::string_view rules, std::vector<std::string> args) {
    data.write("config.json", fmt::format(R"({{"webhook": "{}", {}}})", discord.server.url("/hook"), rules));
    quarv_ = std::make_unique<test::RunningProgram>(QUARV_PROGRAM, std::move(args));
  }

  // Whether it started and waits for an encounter: the game starts after
  // it, so that its first battle is not on screen when the run begins (a run
  // that begins in a battle leaves it to the user).
  bool waiting() { return quarv_->started() && says("waiting for an encounter...\n", 30); }
  bool running() { return quarv_->running(); }
  // What it wrote so far.
  std::string out() { return quarv_->wait(0).out; }
  // Waits (real time, at most `seconds`) for a line holding `text`.
  bool says(std::string_view text, double seconds) {
    return eventually([&] { return out().find(text) != std::string::npos || !running(); }, seconds) &&
           out().find(text) != std::string::npos;
  }
  // Ends it as Ctrl+C would; it says "stopped." and ends by itself.
  test::ProgramRun stop() {
    test::ProgramRun r = quarv_->stop(10);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with("\nstopped.\n")) << r.out;
    return r;
  }
  // encounters.csv's rows after its head: species, level and action.
  std::vector<std::string> encounters() const {
    std::vector<std::string> rows = pieces(data.read("encounters.csv"), '\n'), met;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      std::vector<std::string> f = pieces(rows[i], ',');
      if (f.size() >= 3) met.push_back(f[1] + " " + f[2] + " " + f.back());
    }
    return met;
  }

  test::LoopbackServer site;
  test::DiscordHook discord;
  test::TempDir data;

 private:
  test::ScopedEnv site_env_{"QUARV_SITE", site.url("")};
  test::ScopedEnv data_env_{"QUARV_DATA", files::utf8(data.path())};
  std::unique_ptr<test::RunningProgram> quarv_;
};

// How many battles the game has ended (fled, or run from).
std::size_t battles_over(const std::vector<Json>& events) {
  return std::size_t(std::count_if(events.begin(), events.end(), [](const Json& l) {
    return l["event"] == "the wild Pokemon fled" || l["event"] == "got away";
  }));
}

// Watching, it reads every battle and clicks nothing.
TEST_F(PracticeGameOnScreen, TheTerminalRunWatchesTheBattlesAndClicksNothing) {
  TerminalRun quarv(R"("targets": [{"species": "Marill"}], "notify": [])", {"--terminal", "--watch"});
  ASSERT_TRUE(quarv.waiting());
  start(R"({"battles": [{"species": "Pidgey", "level": 7, "after": 1, "flees_after": 3},
                        {"species": "Marill", "level": 12, "after": 3, "flees_after": 3}]})");
  EXPECT_TRUE(eventually([&] { return battles_over(lines_with("event")) == 2 || !quarv.running(); }, 30))
      << dir_.read("input.log") << quarv.out();
  test::ProgramRun r = quarv.stop();

  EXPECT_THAT(quarv.encounters(), testing::ElementsAre("Pidgey 7 seen", "Marill 12 found")) << r.out;
  EXPECT_TRUE(lines_with("input").empty()) << dir_.read("input.log");
}

// Hunting, it runs from the unwanted battles with one click of Run each and
// holds the wanted one with keep-alive clicks at the park point until the
// pointer moves; the find goes to Discord with its picture.
TEST_F(PracticeGameOnScreen, TheTerminalRunRunsFromTheUnwantedAndHoldsTheWantedOne) {
  TerminalRun quarv(R"("targets": [{"species": "Marill"}], "notify": [], "keepalive_seconds": 1)", {"--terminal"});
  ASSERT_TRUE(quarv.waiting());
  start(R"({"run_animation": 0.5, "battles": [{"species": "Pidgey", "level": 7, "after": 1},
                                              {"species": "Rattata", "level": 3, "after": 3},
                                              {"species": "Marill", "level": 12, "after": 3, "flees_after": 20}]})");
  const Layout l = layout();
  const Point park = l.screen_point(1550, 960);
  const PixelRect run_button = l.map_rect(px::BATTLE_MENU_BUTTONS[3].box);
  ASSERT_EQ(px::BATTLE_MENU_BUTTONS[3].name, "run");

  // Each click with the battle it came in (0: before the first).
  auto clicks_by_battle = [&] {
    std::vector<std::vector<Json>> by(4);
    std::size_t battle = 0;
    for (const Json& line : log()) {
      if (std::string(line.value("event", "")).starts_with("battle ")) battle = std::min<std::size_t>(battle + 1, 3);
      if (line.value("input", "") == "click") by[battle].push_back(line);
    }
    return by;
  };
  // The user comes back after two keep-alive clicks: a while after the
  // second press, once the click is over (the run notes where the pointer is
  // when its click is done, and a move before that is its own).
  ASSERT_TRUE(eventually([&] { return clicks_by_battle()[3].size() >= 2 || !quarv.running(); }, 40))
      << dir_.read("input.log") << quarv.out();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  desktop_->move_to(park.x + 40, park.y);
  EXPECT_TRUE(quarv.says("  you're back: stopped clicking.\n", 5)) << quarv.out() << dir_.read("input.log");
  EXPECT_TRUE(quarv.says("|| paused.", 5)) << quarv.out();
  test::ProgramRun r = quarv.stop();

  std::vector<std::vector<Json>> clicks = clicks_by_battle();
  EXPECT_TRUE(clicks[0].empty()) << dir_.read("input.log");
  for (std::size_t battle : {1, 2}) {
    ASSERT_EQ(clicks[battle].size(), 1u) << "battle " << battle << ": " << dir_.read("input.log");
    const Json& c = clicks[battle][0];
    EXPECT_EQ(c["button"], "left") << c;
    EXPECT_EQ(c["screen"], "battle") << c;
    int x = c["x"], y = c["y"];
    EXPECT_TRUE(x >= run_button.x0 && x < run_button.x1 && y >= run_button.y0 && y < run_button.y1) << c;
  }
  EXPECT_EQ(battles_over(lines_with("event")), 2u) << dir_.read("input.log");
  EXPECT_GE(clicks[3].size(), 2u);
  for (const Json& c : clicks[3]) {
    EXPECT_TRUE(near(c, park)) << c;
    EXPECT_EQ(c["button"], "left") << c;
    EXPECT_EQ(c["screen"], "battle") << c;
  }

  EXPECT_THAT(quarv.encounters(), testing::ElementsAre("Pidgey 7 ran", "Rattata 3 ran", "Marill 12 found")) << r.out;
  // The find, with its picture; besides it at most the note that Roblox was
  // not open yet when the run began (the game starts after it).
  std::vector<test::RecordedRequest> posts = quarv.discord.posts(1);
  std::size_t finds = 0;
  for (const test::RecordedRequest& post : posts) {
    if (test::posted_text(post, "Marill")) {
      ++finds;
      EXPECT_TRUE(test::posted_picture(post));
    } else {
      EXPECT_NE(post.body.find("Roblox isn't open"), std::string::npos) << post.body.substr(0, 300);
    }
  }
  EXPECT_EQ(finds, 1u) << testing::PrintToString(quarv.discord.texts(1));
}
#endif

TEST(PracticeGameProgram, HelpPrintsItsUsageAndOpensNoWindow) {
  test::ProgramRun r = test::run_program(QUARV_PRACTICE_GAME, {"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.out.starts_with("usage: practice_game --log FILE [--script FILE] [--battle SPECIES[:LEVEL]]...\n"))
      << r.out;
  EXPECT_NE(r.out.find("\n  --script FILE "), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(PracticeGameScript, RefusesWhatItCannotPlay) {
  struct Case {
    const char* script;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {R"([])", "the script is not a JSON object"},
           {R"({"battle": []})", "battle: unknown key"},
           {R"({"battles": {}})", "battles: not a list"},
           {R"({"battles": [{"species": "Pidgey", "levle": "7"}]})", "battles[0].levle: unknown key"},
           {R"({"battles": [{}, {"shiny": "yes"}]})", "battles[1].shiny: not true or false"},
           {R"({"battles": [{"after": -1}]})", "battles[0].after: less than 0 s"},
           {R"({"battles": [{"level": -7}]})", "battles[0].level: not a text"},
           {R"({"run_animation": "1"})", "run_animation: not a number"},
           {R"({"scale": 0.01})", "scale: too small"},
           {R"({"battles": [{"chat": ["hi", 1]}]})", "battles[0].chat[1]: not a text"},
           {R"({"closings": [{"at": 5, "for": 2}]})", "closings[0].for: unknown key"},
       }) {
    GameScript s;
    Result<void> read = read_script(*json::parse(c.script), s);
    ASSERT_FALSE(read) << c.script;
    EXPECT_EQ(read.error(), c.error) << c.script;
  }
  GameScript s;
  ASSERT_TRUE(read_script(*json::parse(R"({"scale": 0.75, "battles": [{"species": "Eevee", "level": 23,
      "reskin": "Frosty", "tint": true, "after": 0.5, "chat": ["[Ash]: hi"], "flees_after": 4}],
      "closings": [{"at": 20, "seconds": 5}]})"),
                          s));
  EXPECT_EQ(s.scale, 0.75);
  ASSERT_EQ(s.battles.size(), 1u);
  EXPECT_EQ(s.battles[0].enemy, (Encounter{.species = "Eevee", .level = "23", .reskin = "Frosty", .tint = true}));
  EXPECT_EQ(s.battles[0].after, 0.5);
  EXPECT_EQ(s.battles[0].chat, std::vector<std::string>{"[Ash]: hi"});
  EXPECT_EQ(s.battles[0].flees_after, 4);
  ASSERT_EQ(s.closings.size(), 1u);
  EXPECT_EQ(s.closings[0].at, 20);
  EXPECT_EQ(s.closings[0].seconds, 5);
  EXPECT_EQ(battle_from_text("Mr. Mime:45")->enemy, (Encounter{.species = "Mr. Mime", .level = "45"}));
  EXPECT_FALSE(battle_from_text(":5"));
}

}  // namespace
}  // namespace quarv::practice
