// The practice game as the program meets it: a real window titled "Roblox" on
// this machine's screen (test.sh gives the tests one), seen through the
// platform's own desktop, which clicks, turns the wheel and types into it for
// real; and its log of what it got.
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
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "vision/vision.h"

namespace quarv::practice {
namespace {

bool eventually(const std::function<bool()>& done, double seconds = 10) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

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
