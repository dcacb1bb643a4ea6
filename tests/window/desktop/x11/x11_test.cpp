// The X11 desktop against a real X server (test.sh starts Xvfb) and a window
// titled "Roblox" that the test draws itself; and Tesseract on painted text,
// which needs no display.
// GoogleTest comes first: Xlib's macros (None, Bool, Status) break its headers.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <tuple>
#include <thread>

#include <fmt/format.h>

#include "base/unicode.h"
#include "battle/battle.h"
#include "desktop/x11/connection.h"
#include "desktop/x11/ocr_prepare.h"
#include "desktop/x11/x11_desktop.h"
#include "image/reader.h"
#include "menu/menu.h"
#include "rules/rules.h"
#include "run/run_context.h"
#include "run/shared_state.h"
#include "support/bag_scenes.h"
#include "support/battle_scenes.h"
#include "support/menu_scenes.h"
#include "support/recognised_images.h"
#include "support/scene_painter.h"
#include "support/test_run.h"
#include "support/text_painter.h"
#include "vision/vision.h"

namespace quarv::x11 {
namespace {

// ---- Text recognition ----

struct Box {
  const char* what;
  Rgb colour;
};

// The enemy box's first row as the game draws it: the name at the left and
// the level at the right, white with a dark outline, on the box's colour.
Frame enemy_box(double scale, Rgb colour) {
  Frame f(std::uint32_t(520 * scale), std::uint32_t(218 * scale));
  test::fill_rect(f, px::frame_rect(f), colour);
  const test::TextPainter& painter = test::TextPainter::standard();
  test::TextStyle style;
  style.height = painter.height_for_cap(40 * scale);
  int margin = int(20 * scale);
  painter.draw(f, "Pikachu", margin, margin, style);
  PixelRect level = painter.measure("Lv. 12", 0, 0, style);
  painter.draw(f, "Lv. 12", int(f.width) - margin - level.x1, margin, style);
  return f;
}

const OcrLine* line_reading(const std::vector<OcrLine>& lines,
                            std::initializer_list<std::string_view> texts) {
  for (const OcrLine& l : lines)
    for (std::string_view t : texts)
      if (l.text == t) return &l;
  return nullptr;
}

std::string all_text(const std::vector<OcrLine>& lines) {
  std::string out;
  for (const OcrLine& l : lines) out += "[" + l.text + "] ";
  return out;
}

TEST(X11Ocr, ReadsTheEnemyBoxNameAndLevelAtEachScale) {
  std::vector<Box> boxes = {{"grey", {143, 143, 143}}, {"green", {70, 160, 80}},
                            {"yellow", {230, 200, 60}}};
  for (double scale : {1.0, 0.75, 0.5}) {
    for (const Box& box : boxes) {
      auto lines = recognise(enemy_box(scale, box.colour));
      std::string seen = all_text(lines);
      const OcrLine* name = line_reading(lines, {"Pikachu"});
      // The reader takes the level with or without the dot and the blank.
      const OcrLine* level = line_reading(lines, {"Lv. 12", "Lv.12", "Lv 12", "Lv12"});
      ASSERT_TRUE(name && level) << "scale " << scale << ", " << box.what << " box: " << seen;
      // Two lines side by side on the first row, as fractions of the box.
      EXPECT_NEAR(name->x, 0.27, 0.05) << seen;
      EXPECT_NEAR(level->x, 0.79, 0.05) << seen;
      EXPECT_NEAR(name->y, 0.22, 0.05) << seen;
      EXPECT_NEAR(level->y, name->y, 0.02) << seen;
    }
  }
}

// The box as a battle screen shows it, read as the box reader's first look
// does: the box cut out and enlarged to the reference size.
TEST(X11Ocr, ReadsThePaintedEnemyBoxAtEachScale) {
  struct Enemy {
    const char* species;
    const char* level;
  } enemies[] = {{"Pikachu", "12"}, {"Mr. Mime", "45"}, {"Tapu Koko", "7"}, {"Corviknight", "100"}};
  RunContext ctx;
  ctx.desktop = std::make_shared<X11Desktop>(std::make_shared<desktop::KeyState>());
  for (double scale : {1.0, 0.75, 0.5}) {
    for (const Enemy& enemy : enemies) {
      test::BattleScene s = test::sized_battle(std::uint32_t(2560 * scale), std::uint32_t(1440 * scale), scale);
      s.enemy = {.species = enemy.species, .level = enemy.level, .reskin = "Frosty", .gradient = "Sunset"};
      test::Painted p = test::paint_battle(s);
      auto lines = vision::ocr_region(ctx, p.frame, p.layout.map_rect({370, 317, 890, 535}),
                                      scale < 1 ? 1 / scale : 1.0);
      Encounter read = reader::parse_enemy_box(lines);
      EXPECT_EQ(read.species, enemy.species) << "scale " << scale << ": " << all_text(lines);
      EXPECT_EQ(read.level, enemy.level) << "scale " << scale << ": " << all_text(lines);
    }
  }
}

// The whole reader on Tesseract: the row images too. The reskin row's
// black-on-white mask of outlined text is where Tesseract sees marks in the
// seams between fill and outline; unsure words must not outdo the reading
// in colour.
TEST(X11Ocr, TheBoxReaderReadsThePaintedBoxAtEachScale) {
  RunContext ctx;
  ctx.desktop = std::make_shared<X11Desktop>(std::make_shared<desktop::KeyState>());
  Encounter enemy{.species = "Pikachu", .level = "12", .reskin = "Frosty", .gradient = "Sunset",
                  .status = "PSN", .shiny = true};
  for (double scale : {1.0, 0.75, 0.5}) {
    test::BattleScene s = test::sized_battle(std::uint32_t(2560 * scale), std::uint32_t(1440 * scale), scale);
    s.enemy = enemy;
    test::Painted p = test::paint_battle(s);
    Encounter read = vision::read_enemy_box(ctx, p.frame, p.layout);
    EXPECT_TRUE(read == enemy) << "scale " << scale << ": " << ctx.box_notes;
  }
}

// Our side of the battle as the battle code reads it: our box (upscaled on
// small screens, like the enemy box) and the fight menu's move list.
TEST(X11Ocr, OurBoxAndTheMoveListReadAtEachScale) {
  std::vector<test::ShownMove> shown{
      {"Protect", "PP 10/10"}, {"Earthquake", "PP 3/10"}, {"Yawn", "PP 5/10"}, {"Toxic", "PP 9/10"}};
  std::vector<Move> moves{{10, 10, "Protect"}, {3, 10, "Earthquake"}, {5, 10, "Yawn"}, {9, 10, "Toxic"}};
  for (double scale : {1.0, 0.75, 0.5}) {
    test::TestRun run;
    run.start();
    run.ctx.desktop = std::make_shared<X11Desktop>(std::make_shared<desktop::KeyState>());
    test::BattleScene s = test::sized_battle(std::uint32_t(2560 * scale), std::uint32_t(1440 * scale), scale);
    s.lead = "Corviknight";
    s.lead_level = "57";
    test::Painted p = test::paint_battle(test::with_moves(test::with_hp(s, 45, 120), shown));
    battle::read_our_box(run.ctx, p.frame, p.layout);
    {
      std::lock_guard lock(run.shared->status_lock);
      EXPECT_EQ(run.shared->status.lead, (Lead{57, 45, 120, "Corviknight"})) << "scale " << scale;
    }
    auto lines = vision::ocr_region(run.ctx, p.frame, p.layout.placed_rect(battle::MESSAGE_BOX), 1.0);
    EXPECT_TRUE(battle::parse_move_list(lines) == moves) << "scale " << scale << ": " << all_text(lines);
  }
}

// The battle's messages in the message box, as the turn's wait reads them.
TEST(X11Ocr, BattleMessagesReadAtEachScale) {
  RunContext ctx;
  ctx.desktop = std::make_shared<X11Desktop>(std::make_shared<desktop::KeyState>());
  for (double scale : {1.0, 0.75, 0.5}) {
    test::BattleScene s = test::sized_battle(std::uint32_t(2560 * scale), std::uint32_t(1440 * scale), scale);
    for (const char* message : {"Gotcha! Pidgey was caught!", "The wild Pidgey fainted!"}) {
      test::Painted p = test::paint_battle(test::with_message(s, message));
      EXPECT_EQ(battle::read_text_in(ctx, p.frame, p.layout, battle::MESSAGE_BOX), message) << "scale " << scale;
    }
  }
}

TEST(X11Ocr, ReadsDarkTextOnWhite) {
  // The screen reader's masks: black text on white.
  Frame mask(700, 190, 255);
  test::TextStyle style;
  style.height = test::TextPainter::standard().height_for_cap(60);
  style.fill = {0, 0, 0};
  style.outline_width = 0;
  test::TextPainter::standard().draw(mask, "Frostbite", 30, 40, style);
  auto lines = recognise(mask);
  ASSERT_EQ(lines.size(), 1u) << all_text(lines);
  EXPECT_EQ(lines[0].text, "Frostbite");
}

// The recogniser's picture as it was first made: the text mask blended
// bilinearly in doubles, then cut at half.
Prepared prepared_in_doubles(const Frame& f) {
  std::size_t n = std::size_t(f.width) * f.height, light = 0;
  std::vector<std::uint8_t> least(n), most(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &f.pixels[i * 3];
    least[i] = std::min({p[0], p[1], p[2]});
    most[i] = std::max({p[0], p[1], p[2]});
    if (least[i] >= 160) ++light;
  }
  bool dark_on_light = light * 2 > n;
  std::vector<std::uint8_t> mask(n);
  for (std::size_t i = 0; i < n; ++i) {
    int v = dark_on_light ? 255 - most[i] : least[i];
    int edge = dark_on_light ? 255 - 110 : 160;
    mask[i] = std::uint8_t(std::clamp((v - edge) * 8 + 128, 0, 255));
  }
  Prepared p;
  p.scale = std::clamp(int(std::sqrt(4e6 / (double(f.width) * f.height))), 1, 2);
  p.pad = 10 * p.scale;
  int w = int(f.width), h = int(f.height);
  p.width = w * p.scale + 2 * p.pad;
  p.height = h * p.scale + 2 * p.pad;
  p.grey.assign(std::size_t(p.width) * p.height, 255);
  auto at = [&](int x, int y) {
    return double(mask[std::size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)]);
  };
  for (int y = 0; y < h * p.scale; ++y) {
    double sy = (y + 0.5) / p.scale - 0.5;
    int y0 = int(std::floor(sy));
    double fy = sy - y0;
    for (int x = 0; x < w * p.scale; ++x) {
      double sx = (x + 0.5) / p.scale - 0.5;
      int x0 = int(std::floor(sx));
      double fx = sx - x0;
      double v = (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                 (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
      p.grey[std::size_t(y + p.pad) * p.width + x + p.pad] = v >= 128 ? 0 : 255;
    }
  }
  return p;
}

// On what the recogniser is given: the whole screen (enlarged on the small
// one), the enemy box, its rows in colour and their black-on-white masks;
// the smallest pictures, all edge; and noise.
TEST(X11Ocr, PreparationMakesThePictureOfTheBlendInDoubles) {
  std::vector<Frame> images;
  for (double scale : {1.0, 0.75, 0.5}) {
    test::BattleScene s = test::sized_battle(std::uint32_t(2560 * scale), std::uint32_t(1440 * scale), scale);
    s.enemy = {.species = "Pikachu", .level = "12", .reskin = "Frosty", .gradient = "Sunset",
               .status = "PSN", .shiny = true, .tint = true, .owned = true};
    test::Painted p = test::paint_battle(s);
    images.push_back(p.frame);
    for (Frame& image : test::enemy_box_images(p)) images.push_back(std::move(image));
  }
  Frame tiny(2, 2, 255);
  tiny.pixels[0] = 0;
  images.push_back(tiny);
  Frame strip(7, 3, 0);
  for (std::size_t i = 0; i < strip.pixels.size(); i += 7) strip.pixels[i] = 255;
  images.push_back(strip);
  // Noise, where a channel taken from the wrong pixel shows at once: on dark
  // (read by each pixel's least channel) and on mostly light ground (by its
  // greatest), at widths off the 16-pixel steps.
  std::uint32_t seed = 12345;
  auto random = [&](int below) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) % std::uint32_t(below));
  };
  for (auto [w, h, light_share] : {std::tuple{37u, 23u, 0}, std::tuple{1283u, 5u, 3}}) {
    Frame noise(w, h);
    for (std::size_t i = 0; i < noise.pixels.size(); i += 3) {
      bool light = random(4) < light_share;
      for (std::size_t c = 0; c < 3; ++c) noise.pixels[i + c] = std::uint8_t(light ? 160 + random(96) : random(256));
    }
    images.push_back(noise);
  }
  std::set<int> scales;
  for (const Frame& image : images) {
    Prepared want = prepared_in_doubles(image), got = prepare(image);
    scales.insert(got.scale);
    ASSERT_EQ(std::tie(got.width, got.height, got.scale, got.pad),
              std::tie(want.width, want.height, want.scale, want.pad));
    EXPECT_TRUE(got.grey == want.grey) << image.width << "x" << image.height;
  }
  EXPECT_EQ(scales, (std::set<int>{1, 2}));
}

// The screens outside a battle, read whole as the menu code reads them: what
// it looks for on each must be there.
// What the backpack code reads: the title, Close, the search box, the tabs,
// the item names and their count labels, the selection.
TEST(X11Ocr, ReadsTheBackpackAtEachScale) {
  X11Desktop desktop(std::make_shared<desktop::KeyState>());
  for (auto [width, scale] : {std::pair{1280u, 0.5}, std::pair{2560u, 1.0}}) {
    test::BagSetup setup;
    setup.width = width;
    setup.height = width * 9 / 16;
    setup.scale = scale;
    setup.tab = "Pokeballs";
    setup.items["Pokeballs"] = {{"Great Ball", "x12", true}, {"Ultra Ball", "x3", true}, {"Poke Ball", "x40"}};
    test::BagGame game(setup);
    Layout at = game.layout();
    game.input(test::Input::click(at.screen_x(850), at.screen_y(395)));  // selects Great Ball
    auto lines = desktop.ocr(game.screen()->frame);
    std::vector<std::string> texts{"Backpack", "Close", "Search", "Great Ball", "Ultra Ball", "Poke Ball", "x12", "x40"};
    for (std::string_view tab : menu::BAG_TABS) texts.emplace_back(tab);
    for (const std::string& text : texts) {
      bool read = std::any_of(lines.begin(), lines.end(),
                              [&](const OcrLine& l) { return rules::normalize(l.text) == rules::normalize(text); });
      EXPECT_TRUE(read) << width << ": " << text << " in " << all_text(lines);
    }
  }
}

TEST(X11Ocr, ReadsTheMenuScreensAtEachScale) {
  X11Desktop desktop(std::make_shared<desktop::KeyState>());
  for (std::uint32_t width : {1280u, 2560u}) {
    test::MenuScene plain;
    plain.width = width;
    plain.height = width * 9 / 16;
    struct Screen {
      const char* what;
      test::MenuScene scene;
      std::vector<std::string> texts;
    };
    std::vector<Screen> screens;
    auto add = [&](const char* what, std::vector<std::string> texts, auto change) {
      test::MenuScene s = plain;
      change(s);
      screens.push_back({what, s, std::move(texts)});
    };
    add("the open MENU", {"MENU", "Pokedex", "Party", "Bag", "PokeBoosters", "Save", "Trainer Card", "Codes"},
        [](test::MenuScene& s) { s.menu_open = true; });
    add("the saved answer", {test::SAVE_SUCCESSFUL}, [](test::MenuScene& s) { s.save_answer = test::SAVE_SUCCESSFUL; });
    add("the wait answer", {test::save_wait_answer(12)},
        [](test::MenuScene& s) { s.save_answer = test::save_wait_answer(12); });
    add("the white box", {"The tall grass rustles."}, [](test::MenuScene& s) { s.message = test::MessageBox{}; });
    add("the party", {"Pokemon Party", "Close"}, [](test::MenuScene& s) { s.party = test::PartyScreen{}; });
    add("the fainted request", {"Choose your next Pokemon", "Send Out"}, [](test::MenuScene& s) {
      s.party = test::PartyScreen{"Choose your next Pokemon", {{"Clodsire", true}, {"Pidgey"}}, false, "", true};
    });
    add("the backpack", {"Backpack", "Close"}, [](test::MenuScene& s) { s.backpack = test::BackpackScreen{}; });
    add("the chat", {"Tap here to chat"}, [](test::MenuScene& s) {
      s.chat_open = true;
      s.chat_hint = "Tap here to chat";
    });
    for (const Screen& screen : screens) {
      auto lines = desktop.ocr(test::paint_menu_scene(screen.scene).frame);
      // In any case: the menu code lower-cases what it reads.
      auto read = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const OcrLine& l) {
          return unicode::to_lower(l.text) == unicode::to_lower(text);
        });
      };
      for (const std::string& text : screen.texts)
        EXPECT_TRUE(read(text)) << screen.what << " at " << width << ": " << text << " in "
                                                 << all_text(lines);
    }
  }
}

TEST(X11Ocr, NothingToReadGivesNoLines) {
  for (const Frame& f : {Frame(1, 100, 0), Frame(100, 1, 255), Frame(), Frame(1, 1, 0),
                         Frame(160, 48, 255), Frame(64, 64, 0)})
    EXPECT_TRUE(recognise(f).empty()) << f.width << "x" << f.height;
  // A frame whose pixels do not fill its size is refused, not overrun.
  Frame cut(100, 100);
  cut.pixels.resize(10);
  EXPECT_TRUE(recognise(cut).empty());
}

// ---- Plain operations ----

TEST(X11Plain, InfoAndMachineTexts) {
  X11Desktop d(std::make_shared<desktop::KeyState>());
  EXPECT_EQ(d.info(), (PlatformInfo{"linux", "Ctrl+Shift+H", 0.0, 0.15, false, true}));
  EXPECT_TRUE(d.machine_name().ends_with(" (Linux)")) << d.machine_name();
  EXPECT_EQ(d.save_picture({1, 2, 3}, "finds", "x"), std::nullopt);
  EXPECT_EQ(d.own_window_rect(), std::nullopt);
  EXPECT_EQ(d.screenshot_scale(), 1.0);
  EXPECT_EQ(d.seconds_since_key(), std::nullopt);
  EXPECT_FALSE(d.os_text().empty());
}

TEST(X11Plain, OsTextFromTheSystemsRelease) {
  struct Case {
    const char* release;
    const char* kernel;
    const char* text;
  };
  std::vector<Case> cases = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)"},
      {"NAME=Arch\n", "6.8.1", "Arch (kernel 6.8.1)"},
      {"NAME='Fedora Linux'\nVERSION_ID=40\n", "", "Fedora Linux 40"},
      {"PRETTY_NAME=\"A \\\"quoted\\\" name\"", "5.0", "A \"quoted\" name (kernel 5.0)"},
      {"", "6.0", "Linux (kernel 6.0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(os_text_from(c.release, c.kernel), c.text) << c.release;
}

// ---- Against the X server ----

void wait_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A small window titled "Roblox": two coloured halves, and a text field that
// takes keys as a game's search box would.
class GameWindow {
 public:
  static constexpr int WIDTH = 200, HEIGHT = 150;

  explicit GameWindow(::Display* d) : d_(d) {
    int screen = DefaultScreen(d);
    w_ = XCreateSimpleWindow(d, RootWindow(d, screen), 100, 80, WIDTH, HEIGHT, 0, 0, 0);
    XSelectInput(d, w_, ExposureMask | StructureNotifyMask | ButtonPressMask | KeyPressMask);
    // Keep the window where it was asked to be under a window manager too.
    XSizeHints hints{};
    hints.flags = PPosition | USPosition;
    hints.x = 100;
    hints.y = 80;
    XSetWMNormalHints(d, w_, &hints);
    title("Roblox");
    XMapWindow(d, w_);
    pump_until([&] { return exposed_; });
    paint();
  }
  ~GameWindow() { close(); }
  GameWindow(const GameWindow&) = delete;
  GameWindow& operator=(const GameWindow&) = delete;

  void title(const std::string& t) {
    XStoreName(d_, w_, t.c_str());
    XChangeProperty(d_, w_, XInternAtom(d_, "_NET_WM_NAME", False),
                    XInternAtom(d_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(t.data()), int(t.size()));
    XSync(d_, False);
  }
  void close() {
    if (!w_) return;
    XDestroyWindow(d_, w_);
    XSync(d_, False);
    w_ = 0;
  }

  // The window's top-left corner on the root.
  std::pair<int, int> origin() {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d_, w_, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    return {x, y};
  }

  // Handles events until `done` holds, for at most two seconds.
  bool pump_until(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!XPending(d_)) {
        wait_ms(5);
        continue;
      }
      XEvent e;
      XNextEvent(d_, &e);
      handle(e);
    }
    return true;
  }
  // Handles the events that come within `ms` milliseconds.
  void pump_for(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    pump_until([&] { return std::chrono::steady_clock::now() > end; });
  }

  struct Press {
    unsigned int button;
    int x, y;
  };
  std::vector<Press> presses;
  std::string field = "old text";

 private:
  void paint() {
    GC gc = XCreateGC(d_, w_, 0, nullptr);
    XSetForeground(d_, gc, 0xd03020);  // red-orange left half
    XFillRectangle(d_, w_, gc, 0, 0, WIDTH / 2, HEIGHT);
    XSetForeground(d_, gc, 0x2050e0);  // blue right half
    XFillRectangle(d_, w_, gc, WIDTH / 2, 0, WIDTH / 2, HEIGHT);
    XFreeGC(d_, gc);
    XSync(d_, False);
  }

  void handle(XEvent& e) {
    if (e.type == Expose) exposed_ = true;
    if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
    if (e.type == ButtonPress) presses.push_back({e.xbutton.button, e.xbutton.x, e.xbutton.y});
    if (e.type == KeyPress) key(e.xkey);
  }

  void key(XKeyEvent& k) {
    char buf[16];
    KeySym sym = NoSymbol;
    XLookupString(&k, buf, sizeof buf, &sym, nullptr);
    if ((k.state & ControlMask) && (sym == XK_a || sym == XK_A)) {
      all_selected_ = true;
    } else if (sym == XK_BackSpace) {
      if (all_selected_) field.clear();
      std::u32string chars = unicode::decode(field);
      if (!chars.empty()) chars.pop_back();
      field = unicode::encode(chars);
      all_selected_ = false;
    } else if (sym == XK_End) {
      all_selected_ = false;
    } else if (sym >= 0x20 && sym < 0x100) {
      unicode::append(field, char32_t(sym));
    } else if ((sym & 0xff000000) == 0x01000000) {
      unicode::append(field, char32_t(sym & 0xffffff));
    }
  }

  ::Display* d_;
  Window w_ = 0;
  bool exposed_ = false;
  bool all_selected_ = false;
};

// Connections opened one right after another's close, as a test's set-up
// follows the last test's tear-down: without the second try, Xvfb hung up on
// about one in five (38 of 200).
TEST(X11Connection, OpensRightAfterAnotherCloses) {
  int refused = 0;
  for (int i = 0; i < 200; ++i) {
    ::Display* d = open_display();
    if (!d) {
      ++refused;
      continue;
    }
    XSync(d, False);
    XCloseDisplay(d);
  }
  EXPECT_EQ(refused, 0);
}

class X11DesktopOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    d_ = open_display();
    const char* name = std::getenv("DISPLAY");
    ASSERT_NE(d_, nullptr) << "no X display (" << (name ? name : "DISPLAY is not set")
                           << "): these tests need one; ./test.sh starts Xvfb";
    game_ = std::make_unique<GameWindow>(d_);
  }
  void TearDown() override {
    game_.reset();
    if (d_) XCloseDisplay(d_);
  }

  // A point of the window in the desktop's coordinates (the primary screen's).
  Point at(int wx, int wy) {
    auto [x, y] = game_->origin();
    return {double(x + wx), double(y + wy)};
  }

  ::Display* d_ = nullptr;
  std::unique_ptr<GameWindow> game_;
  X11Desktop desktop_{std::make_shared<desktop::KeyState>()};
};

TEST_F(X11DesktopOnScreen, ScreenshotHoldsTheWindowsPixelsWhereTheyAre) {
  Frame f = desktop_.screenshot();
  int screen = DefaultScreen(d_);
  EXPECT_EQ(f.width, std::uint32_t(DisplayWidth(d_, screen)));
  EXPECT_EQ(f.height, std::uint32_t(DisplayHeight(d_, screen)));
  ASSERT_EQ(f.pixels.size(), std::size_t(f.width) * f.height * 3);
  auto pixel = [&](Point p) {
    const std::uint8_t* q = f.at(std::uint32_t(p.x), std::uint32_t(p.y));
    return std::vector<int>{q[0], q[1], q[2]};
  };
  EXPECT_EQ(pixel(at(0, 0)), (std::vector<int>{0xd0, 0x30, 0x20}));
  EXPECT_EQ(pixel(at(99, 149)), (std::vector<int>{0xd0, 0x30, 0x20}));
  EXPECT_EQ(pixel(at(100, 0)), (std::vector<int>{0x20, 0x50, 0xe0}));
  EXPECT_EQ(pixel(at(199, 149)), (std::vector<int>{0x20, 0x50, 0xe0}));
  EXPECT_NE(pixel(at(200, 75)), (std::vector<int>{0x20, 0x50, 0xe0}));  // just outside
}

// The screen of the display set to a size of a mode made for it, through
// RandR as a desktop's settings would; its first size comes back at the end.
class ScreenResizer {
 public:
  explicit ScreenResizer(::Display* d) : d_(d), root_(DefaultRootWindow(d)) {
    res_ = XRRGetScreenResourcesCurrent(d_, root_);
    XRRCrtcInfo* c = XRRGetCrtcInfo(d_, res_, res_->crtcs[0]);
    first_ = now_ = {c->mode, c->width, c->height};
    XRRFreeCrtcInfo(c);
  }
  ~ScreenResizer() {
    to(first_);
    for (RRMode m : made_) {
      XRRDeleteOutputMode(d_, res_->outputs[0], m);
      XRRDestroyMode(d_, m);
    }
    XSync(d_, False);
    XRRFreeScreenResources(res_);
  }
  void set(unsigned width, unsigned height) {
    std::string name = fmt::format("quarv-test-{}x{}", width, height);
    XRRModeInfo info{};
    info.width = width;
    info.height = height;
    info.hTotal = width;
    info.vTotal = height;
    info.dotClock = 60ul * width * height;
    info.name = name.data();
    info.nameLength = unsigned(name.size());
    RRMode mode = XRRCreateMode(d_, root_, &info);
    XRRAddOutputMode(d_, res_->outputs[0], mode);
    made_.push_back(mode);
    to({mode, width, height});
  }
  void restore() { to(first_); }

 private:
  struct Size {
    RRMode mode;
    unsigned width, height;
  };
  // A larger screen first, then the output's mode; a smaller one the other way.
  void to(const Size& s) {
    bool larger = s.width > now_.width;
    auto screen = [&] { XRRSetScreenSize(d_, root_, int(s.width), int(s.height), int(s.width) / 4, int(s.height) / 4); };
    if (larger) screen();
    XRRSetCrtcConfig(d_, res_, res_->crtcs[0], CurrentTime, 0, 0, s.mode, RR_Rotate_0, &res_->outputs[0], 1);
    if (!larger) screen();
    XSync(d_, False);
    now_ = s;
  }

  ::Display* d_;
  Window root_;
  XRRScreenResources* res_;
  Size first_{}, now_{};
  std::vector<RRMode> made_;
};

// The screen's size is kept between captures, and asked again once it changes:
// smaller (a capture of the old size would fail) and larger again (it would
// still work, and miss part of the screen).
TEST_F(X11DesktopOnScreen, ScreenshotsFollowTheScreensSize) {
  Frame before = desktop_.screenshot();
  ScreenResizer resizer(d_);
  resizer.set(before.width - 256, before.height - 120);
  Frame smaller = desktop_.screenshot();
  EXPECT_EQ(std::pair(smaller.width, smaller.height), std::pair(before.width - 256, before.height - 120));
  resizer.restore();
  Frame again = desktop_.screenshot();
  EXPECT_EQ(std::pair(again.width, again.height), std::pair(before.width, before.height));
}

// The captures reuse one shared image: each still shows the screen as it is.
TEST_F(X11DesktopOnScreen, EveryScreenshotShowsTheScreenAsItIsThen) {
  Point p = at(10, 10);
  auto red_at_p = [&](const Frame& f) { return f.at(std::uint32_t(p.x), std::uint32_t(p.y))[0]; };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(red_at_p(desktop_.screenshot()), 0xd0) << i;
  game_->close();
  EXPECT_NE(red_at_p(desktop_.screenshot()), 0xd0) << "the window is gone";
}

TEST_F(X11DesktopOnScreen, ClickLandsAtThePointWithTheButtonAsked) {
  Point p = at(40, 30);
  desktop_.click(p.x, p.y, true);
  Point q = at(150, 120);
  desktop_.click(q.x + 0.4, q.y - 0.4, false);
  ASSERT_TRUE(game_->pump_until([&] { return game_->presses.size() >= 2; }));
  ASSERT_EQ(game_->presses.size(), 2u);
  EXPECT_EQ(game_->presses[0].button, 3u);
  EXPECT_EQ(game_->presses[0].x, 40);
  EXPECT_EQ(game_->presses[0].y, 30);
  EXPECT_EQ(game_->presses[1].button, 1u);
  EXPECT_EQ(game_->presses[1].x, 150);
  EXPECT_EQ(game_->presses[1].y, 120);
  auto pos = desktop_.cursor_pos();
  ASSERT_TRUE(pos);
  EXPECT_EQ(*pos, q);
}

TEST_F(X11DesktopOnScreen, WheelTurnsReachTheWindow) {
  Point p = at(60, 60);
  desktop_.scroll(p.x, p.y, 2);
  desktop_.scroll(p.x, p.y, -1);
  desktop_.scroll(p.x, p.y, 0);
  desktop_.scroll(p.x, p.y, INT32_MIN);
  ASSERT_TRUE(game_->pump_until([&] { return game_->presses.size() >= 3; }));
  game_->pump_for(100);  // nothing more may come
  ASSERT_EQ(game_->presses.size(), 3u);
  EXPECT_EQ(game_->presses[0].button, 4u);  // towards the top of a list
  EXPECT_EQ(game_->presses[1].button, 4u);
  EXPECT_EQ(game_->presses[2].button, 5u);
  EXPECT_EQ(game_->presses[0].x, 60);
}

// The whole key mapping of the server, as every client reads it.
std::vector<KeySym> key_mapping(::Display* d) {
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(d, &min, &max);
  KeySym* syms = XGetKeyboardMapping(d, KeyCode(min), max - min + 1, &per);
  std::vector<KeySym> all(syms, syms + (max - min + 1) * per);
  XFree(syms);
  return all;
}

TEST_F(X11DesktopOnScreen, TypedTextReplacesTheFieldsContentAndLeavesTheKeysAsTheyWere) {
  desktop_.focus_roblox();
  const std::vector<KeySym> before = key_mapping(d_);
  // The game reads its keys while they are typed, as a game does.
  for (const char* text : {"Pokémon Ω 7!", "éΩ", ""}) {
    std::atomic<bool> typed{false}, all{false};
    std::thread typist([&] {
      all = desktop_.type_text(text);
      typed = true;
    });
    EXPECT_TRUE(game_->pump_until([&] { return typed && game_->field == text; })) << text << ": " << game_->field;
    typist.join();
    EXPECT_TRUE(all) << text;
    // Characters without a key borrowed spare codes, and gave them back.
    EXPECT_EQ(key_mapping(d_), before) << text;
  }
}

TEST(X11Plain, SharedMemoryCaptureIsGivenUpOnlyAfterFailuresInARow) {
  ServerNotes notes;
  for (int round = 0; round < 2; ++round) {
    for (int i = 1; i < ServerNotes::SHM_GIVE_UP; ++i) notes.shm_tried(false);
    EXPECT_TRUE(notes.shm_worth_trying());
    notes.shm_tried(true);
  }
  for (int i = 0; i < ServerNotes::SHM_GIVE_UP; ++i) notes.shm_tried(false);
  EXPECT_FALSE(notes.shm_worth_trying());
}

TEST_F(X11DesktopOnScreen, GameWindowIsFoundFocusedAndLost) {
  EXPECT_TRUE(desktop_.roblox_open());
  desktop_.focus_roblox();
  EXPECT_TRUE(desktop_.roblox_in_front());
  std::string report = desktop_.diagnose_report();
  auto [x, y] = game_->origin();
  EXPECT_NE(report.find(fmt::format("Roblox windows: \"Roblox\" 200x150 at ({}, {})", x, y)),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("in front: \"Roblox\"\nRoblox in front: true"), std::string::npos) << report;
  EXPECT_TRUE(report.starts_with("main screen: ")) << report;

  game_->title("Roblox Player");
  EXPECT_FALSE(desktop_.roblox_open());
  EXPECT_FALSE(desktop_.roblox_in_front());
  EXPECT_NE(desktop_.diagnose_report().find("\"Roblox Player\" 200x150"), std::string::npos);
  game_->title("Roblox");
  EXPECT_TRUE(desktop_.roblox_open());
  game_->close();
  EXPECT_FALSE(desktop_.roblox_open());
  EXPECT_NE(desktop_.diagnose_report().find("Roblox windows: none open"), std::string::npos);
  desktop_.focus_roblox();  // nothing to focus: only the wait
}

// A window manager's ways: the client inside a frame of its own, marked by
// WM_STATE, focus on a window inside the client, titles as the old
// property in Latin-1 or compound text, and the front window named on the
// root.
TEST_F(X11DesktopOnScreen, GameWindowIsFoundInsideAFrameAndWhereTheRootNamesIt) {
  Window root = DefaultRootWindow(d_);
  Window frame = XCreateSimpleWindow(d_, root, 300, 200, 220, 170, 0, 0, 0);
  Window client = XCreateSimpleWindow(d_, frame, 10, 10, 200, 150, 0, 0, 0);
  Window inner = XCreateSimpleWindow(d_, client, 5, 5, 50, 50, 0, 0, 0);
  Window other = XCreateSimpleWindow(d_, root, 0, 0, 50, 50, 0, 0, 0);
  Atom wm_state = XInternAtom(d_, "WM_STATE", False);
  long state[2] = {NormalState, None};
  XChangeProperty(d_, client, wm_state, wm_state, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(state), 2);
  XStoreName(d_, client, "Roblox");
  XStoreName(d_, other, "Notes");
  for (Window w : {inner, client, frame, other}) XMapWindow(d_, w);
  XSync(d_, False);
  game_->close();  // the fixture's own "Roblox" would be found first

  XSetInputFocus(d_, inner, RevertToParent, CurrentTime);
  XSync(d_, False);
  EXPECT_TRUE(desktop_.roblox_in_front());
  EXPECT_TRUE(desktop_.roblox_open());
  XTextProperty compound{};
  char title[] = "Roblox";
  char* titles[] = {title};
  ASSERT_EQ(Xutf8TextListToTextProperty(d_, titles, 1, XCompoundTextStyle, &compound), Success);
  EXPECT_EQ(compound.encoding, XInternAtom(d_, "COMPOUND_TEXT", False));
  XSetWMName(d_, client, &compound);
  XFree(compound.value);
  XSync(d_, False);
  EXPECT_TRUE(desktop_.roblox_in_front());

  Atom active = XInternAtom(d_, "_NET_ACTIVE_WINDOW", False);
  auto name_active = [&](Window w) {
    XChangeProperty(d_, root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&w), 1);
    XSync(d_, False);
  };
  name_active(other);  // the root's word goes before the focus
  EXPECT_FALSE(desktop_.roblox_in_front());
  name_active(client);
  EXPECT_TRUE(desktop_.roblox_in_front());
  // The same window asked again, under a new title and then its own.
  for (const char* title : {"Roblox Studio", "Roblox"}) {
    XStoreName(d_, client, title);
    XSync(d_, False);
    EXPECT_EQ(desktop_.roblox_in_front(), std::string_view(title) == "Roblox") << title;
  }
  XDeleteProperty(d_, root, active);
  XDestroyWindow(d_, frame);
  XDestroyWindow(d_, other);
  XSync(d_, False);
  EXPECT_FALSE(desktop_.roblox_in_front());
  EXPECT_FALSE(desktop_.roblox_open());
}

TEST_F(X11DesktopOnScreen, CornersOfThePrimaryScreen) {
  Frame f = desktop_.screenshot();
  double w = f.width, h = f.height;
  struct Case {
    double x, y;
    bool corner;
  };
  for (Case c : std::vector<Case>{{0, 0, true}, {w - 1, 0, true}, {0, h - 1, true},
                                  {w - 1, h - 1, true}, {0, 300, false}, {300, 0, false},
                                  {300, 300, false}}) {
    desktop_.move_to(c.x, c.y);
    EXPECT_EQ(desktop_.cursor_in_corner(), c.corner) << c.x << ", " << c.y;
    EXPECT_EQ(desktop_.cursor_pos(), (Point{c.x, c.y}));
  }
}

TEST_F(X11DesktopOnScreen, KeyReaderSeesHeldKeys) {
  X11KeyReader reader;
  EXPECT_FALSE(reader.read().any);
  KeyCode ctrl = XKeysymToKeycode(d_, XK_Control_L), shift = XKeysymToKeycode(d_, XK_Shift_R),
          h = XKeysymToKeycode(d_, XK_h);
  for (KeyCode k : {ctrl, shift, h}) XTestFakeKeyEvent(d_, k, True, CurrentTime);
  XSync(d_, False);
  desktop::KeySample held = reader.read();
  for (KeyCode k : {h, shift, ctrl}) XTestFakeKeyEvent(d_, k, False, CurrentTime);
  XSync(d_, False);
  EXPECT_TRUE(held.ctrl && held.shift && held.h && held.any);
  EXPECT_FALSE(held.n || held.l);
  EXPECT_FALSE(reader.read().any);
}

TEST_F(X11DesktopOnScreen, KeyReaderFollowsPressesBetweenReads) {
  KeyCode h = XKeysymToKeycode(d_, XK_h), n = XKeysymToKeycode(d_, XK_n);
  auto press = [&](KeyCode k, bool down) {
    XTestFakeKeyEvent(d_, k, down, CurrentTime);
    XSync(d_, False);
  };
  // Held before the reader's first look: no press event will tell of it.
  press(h, true);
  X11KeyReader reader;
  desktop::KeySample first = reader.read();
  press(h, false);
  EXPECT_TRUE(first.h && first.any);
  EXPECT_FALSE(reader.read().any);
  // Down and up again between two reads: nothing is left held, and the next
  // press is seen.
  press(n, true);
  press(n, false);
  EXPECT_FALSE(reader.read().any);
  press(n, true);
  desktop::KeySample again = reader.read();
  press(n, false);
  EXPECT_TRUE(again.n && !again.h);
  EXPECT_FALSE(reader.read().any);
}

// With no key down the reader sleeps until a press, for at most its idle
// limit; with a key down, or before its first reading, it sleeps one tick.
TEST_F(X11DesktopOnScreen, KeyReaderWaitsForAPressWhileNoKeyIsDown) {
  using std::chrono::milliseconds;
  KeyCode h = XKeysymToKeycode(d_, XK_h);
  auto press = [&](bool down) {
    XTestFakeKeyEvent(d_, h, down, CurrentTime);
    XSync(d_, False);
  };
  auto waited = [](X11KeyReader& reader, milliseconds tick) {
    auto start = std::chrono::steady_clock::now();
    reader.wait(tick);
    return std::chrono::steady_clock::now() - start;
  };
  X11KeyReader idle(milliseconds(300));
  EXPECT_FALSE(idle.read().any);
  EXPECT_GE(waited(idle, milliseconds(1)), milliseconds(300)) << "nothing pressed";

  X11KeyReader reader(std::chrono::minutes(1));
  EXPECT_LT(waited(reader, milliseconds(1)), std::chrono::seconds(30)) << "before the first reading";
  EXPECT_FALSE(reader.read().any);
  press(true);
  EXPECT_LT(waited(reader, milliseconds(1)), std::chrono::seconds(30)) << "a press";
  EXPECT_TRUE(reader.read().h);
  EXPECT_LT(waited(reader, milliseconds(1)), std::chrono::seconds(30)) << "a key held";
  press(false);
  EXPECT_FALSE(reader.read().any);
}

// Counts the bells the server rings, through XKB's bell events.
int bells_within(::Display* d, int xkb_event, int count, std::chrono::milliseconds limit) {
  int rung = 0;
  auto end = std::chrono::steady_clock::now() + limit;
  while (rung < count && std::chrono::steady_clock::now() < end) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == xkb_event && reinterpret_cast<XkbEvent&>(e).any.xkb_type == XkbBellNotify) ++rung;
    }
    wait_ms(10);
  }
  return rung;
}

TEST(X11DesktopThreads, NotifyRingsTheBellOnItsOwnThread) {
  ::Display* d = open_display();
  ASSERT_NE(d, nullptr) << "no X display: these tests need one; ./test.sh starts Xvfb";
  int opcode, event, error, major = XkbMajorVersion, minor = XkbMinorVersion;
  ASSERT_TRUE(XkbQueryExtension(d, &opcode, &event, &error, &major, &minor));
  XkbSelectEvents(d, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
  XSync(d, False);
  {
    X11Desktop desktop(std::make_shared<desktop::KeyState>());
    desktop.notify(NotifyKind::Found);
    desktop.notify(NotifyKind::Paused);
  }  // the sounds outlive the desktop that started them
  EXPECT_EQ(bells_within(d, event, 4, std::chrono::seconds(5)), 4);
  XCloseDisplay(d);
}

}  // namespace
}  // namespace quarv::x11
