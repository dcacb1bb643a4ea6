/*
 * Paints a MenuScene into a picture and works out what a click on it does. The painting functions
 * and menu_places share most of their rectangles through the constants and helpers at the top, so
 * that clicks are tested against where things were drawn. MenuGame keeps a scene and its latest
 * picture: input hands a click to menu_click, which changes the scene, and a change has it painted
 * again. paint_menu_scene works from the bottom layer up, and menu_click asks the layers in about
 * the reverse order, so a new layer needs its place in both.
 */
#include "support/menu_scenes.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "image/layout.h"

namespace quarv::test {
namespace {

// Colours chosen so that nothing falls into another element's pixel class:
// the ground is too dark for the MENU's green, nothing but the button's band
// is light blue, and nothing but the chat's own panels is dark grey.
constexpr Rgb GROUND{96, 128, 72};
constexpr Rgb TILE{40, 60, 90};
constexpr Rgb ICON{200, 180, 90};
constexpr Rgb DIALOG{40, 40, 70};
constexpr Rgb PARTY_BACK{205, 212, 225};
constexpr Rgb BUTTON{160, 172, 196};
constexpr Rgb HP_GREEN{80, 200, 80};
constexpr Rgb HP_EMPTY{70, 70, 70};
constexpr Rgb PANEL{225, 215, 190};
constexpr Rgb TAB{200, 190, 160};
constexpr Rgb TAB_CHOSEN{170, 150, 110};
constexpr Rgb ROW{235, 222, 200};
constexpr Rgb CHAT_GREY{35, 35, 38};
constexpr Rgb CHAT_PANEL{30, 30, 34};
constexpr Rgb ICON_GREY{120, 120, 125};
constexpr Rgb WHITE{250, 250, 250};
constexpr Rgb HINT{190, 190, 190};
constexpr Rgb INK{20, 20, 20};

// The MENU's entries: one tile per row of the column, its icon above and
// its label at the bottom, as the game draws them.
constexpr double TILE_X0 = 0.11, TILE_X1 = 0.25;
constexpr double TILE_TOP = 0.12;
// The pitch exceeds the height by 0.008, a gap in which a click meets no tile. Nine tiles fit on
// the screen: the ninth ends at 0.12 + 8 * 0.093 + 0.085 = 0.949, a tenth would end at 1.042.
constexpr double TILE_PITCH = 0.093;
constexpr double TILE_HEIGHT = 0.085;

constexpr Frac SAVE_DIALOG{0.20, 0.40, 0.80, 0.52};
constexpr Frac PARTY_CLOSE{0.72, 0.85, 0.88, 0.93};
constexpr Frac SEND_OUT{0.40, 0.85, 0.60, 0.93};
constexpr Frac CHAT_BUTTON{0.02, 0.02, 0.09, 0.08};
// When open, this covers much of the MENU's band and the upper tiles of its column, since the chat
// is painted last.
constexpr Frac CHAT_WINDOW{0.02, 0.16, 0.30, 0.45};

Frac moved(Frac f, double dx) { return {f.x0 + dx, f.y0, f.x1 + dx, f.y1}; }

Frac tile(std::size_t i) {
  double y0 = TILE_TOP + double(i) * TILE_PITCH;
  return {TILE_X0, y0, TILE_X1, y0 + TILE_HEIGHT};
}

// Cards fill a column of three from the top, then the next column to the right. Card 4 has 4 / 3 =
// 1 and 4 % 3 = 1, so it starts at (0.52, 0.36); the division must stay in integers. Six cards
// fit, as card 6 would start at 0.94 and run off the right edge.
Frac card(std::size_t i) {
  double x0 = 0.10 + double(i / 3) * 0.42, y0 = 0.16 + double(i % 3) * 0.20;
  return {x0, y0, x0 + 0.36, y0 + 0.16};
}

// The bottom edge stays at 0.94 and a taller box grows upwards: a height of 0.20 puts the top at
// 0.74.
Frac message_box(const MessageBox& m) { return {0.20, 0.94 - m.height, 0.80, 0.94}; }

// Turns fractions into pixels of the scene's screen for each drawing call. It refers to the scene
// without copying it, so the scene must outlive the painter.
struct Painter {
  const MenuScene& s;
  ScenePainter p;

  PixelRect at(Frac f) const { return f.on(s.width, s.height); }
  void fill(Frac f, Rgb colour) { p.fill_pixels(at(f), colour); }
  void text(Frac f, const std::string& content, Rgb colour) { p.text_in(at(f), content, colour); }
};

void paint_menu_button(Painter& p, const MenuButtonLook& b) {
  if (!b.shown) return;
  p.fill(b.band, MENU_BLUE);
  p.fill({b.bar_x0, b.bar_top, b.bar_x1, b.bar_top + b.bar_height}, MENU_GREEN);
  // The label beside the bar's columns, so that the band's rows above the
  // bar stay light blue.
  double size = std::min(0.04, 0.7 * (b.band.y1 - b.band.y0));
  // Centres the label in the band. The default band, 0.36 to 0.44, gives a size of min(0.04,
  // 0.056) = 0.04 and so a label from 0.38 to 0.42.
  double y0 = (b.band.y0 + b.band.y1 - size) / 2;
  if (b.label) p.text({b.bar_x1 + 0.005, y0, b.band.x1 - 0.004, y0 + size}, "MENU", WHITE);
}

void paint_menu_column(Painter& p, const MenuScene& s) {
  for (std::size_t i = 0; i < s.labels.size(); ++i) {
    Frac t = tile(i);
    p.fill(t, TILE);
    p.fill({t.x0 + 0.05, t.y0 + 0.008, t.x0 + 0.09, t.y0 + 0.046}, ICON);
    p.text({t.x0 + 0.005, t.y0 + 0.052, t.x1 - 0.005, t.y0 + 0.080}, s.labels[i], WHITE);
  }
}

void paint_party(Painter& p, const PartyScreen& party) {
  // Covers the whole screen, hiding whatever was painted before, just as menu_click lets no click
  // through to the layers below the party.
  p.fill({0, 0, 1, 1}, PARTY_BACK);
  p.text({0.10, 0.05, 0.60, 0.10}, party.title, INK);
  for (std::size_t i = 0; i < party.members.size(); ++i) {
    const PartyMember& m = party.members[i];
    Frac c = card(i);
    p.fill(c, m.fainted ? FAINTED_RED : CARD_BLUE);
    p.text({c.x0 + 0.02, c.y0 + 0.03, c.x0 + 0.25, c.y0 + 0.08}, m.name, m.fainted ? WHITE : INK);
    p.fill({c.x0 + 0.02, c.y0 + 0.11, c.x0 + 0.30, c.y0 + 0.13}, m.fainted ? HP_EMPTY : HP_GREEN);
  }
  if (party.close) {
    p.fill(PARTY_CLOSE, BUTTON);
    p.text({0.76, 0.87, 0.85, 0.91}, party.close_label, INK);
  }
  if (party.send_out) {
    p.fill(SEND_OUT, BUTTON);
    p.text({0.43, 0.87, 0.57, 0.91}, "Send Out", INK);
  }
}

void paint_backpack(Painter& p, const BackpackScreen& b) {
  double dx = b.dx;
  // The rectangles of the panel, title and Close button are written out again in menu_places;
  // change both together, or clicks miss what is drawn.
  p.fill(moved({0.08, 0.06, 0.92, 0.94}, dx), PANEL);
  p.text(moved({0.11, 0.08, 0.30, 0.14}, dx), "Backpack", INK);
  if (b.close != BackpackScreen::Close::Neither) p.fill(moved({0.78, 0.08, 0.89, 0.14}, dx), CLOSE_RED);
  if (b.close == BackpackScreen::Close::Label) p.text(moved({0.795, 0.088, 0.875, 0.132}, dx), "Close", INK);
  for (std::size_t k = 0; k < b.tabs.size(); ++k) {
    // Tabs are 0.15 wide at a pitch of 0.16. The fifth runs from 0.75 to 0.90, inside the panel's
    // edge at 0.92; a sixth would stick out.
    Frac t = moved({0.11 + double(k) * 0.16, 0.17, 0.26 + double(k) * 0.16, 0.23}, dx);
    p.fill(t, k == b.tab ? TAB_CHOSEN : TAB);
    p.text({t.x0 + 0.01, t.y0 + 0.015, t.x1 - 0.01, t.y1 - 0.015}, b.tabs[k], INK);
  }
  for (std::size_t j = 0; j < b.items.size(); ++j) {
    // Rows are 0.06 high at a pitch of 0.08. Eight fit in the panel, the eighth ending at 0.89.
    Frac r = moved({0.11, 0.27 + double(j) * 0.08, 0.60, 0.33 + double(j) * 0.08}, dx);
    p.fill(r, ROW);
    p.text({r.x0 + 0.01, r.y0 + 0.012, r.x0 + 0.30, r.y1 - 0.012}, b.items[j], INK);
    p.text({r.x1 - 0.06, r.y0 + 0.012, r.x1 - 0.01, r.y1 - 0.012}, "x3", INK);
  }
}

void paint_message(Painter& p, const MessageBox& m) {
  Frac box = message_box(m);
  p.fill(box, BOX_WHITE);
  // Boxes lower than 0.1125 shrink their text to 0.4 of the height; from there on it stays at
  // 0.045.
  double size = std::min(0.045, 0.4 * m.height);
  p.text({0.23, box.y0 + 0.2 * m.height, 0.70, box.y0 + 0.2 * m.height + size}, m.text, INK);
  if (m.arrow) p.fill({0.74, box.y1 - 0.4 * m.height, 0.77, box.y1 - 0.15 * m.height}, ARROW_RED);
}

void paint_save_answer(Painter& p, const std::string& answer) {
  p.fill(SAVE_DIALOG, DIALOG);
  p.text({0.22, 0.44, 0.78, 0.48}, answer, WHITE);
}

// Worked out in pixels rather than fractions, so that the icon comes out about square on a wide
// screen. At 1280 by 720 the button is 44 pixels high, and the icon reaches 11 pixels each way
// from (88.6, 36).
PixelRect chat_icon(const MenuScene& s) {
  PixelRect b = CHAT_BUTTON.on(s.width, s.height);
  double h = b.height(), cx = b.x1 - 0.6 * h, cy = (b.y0 + b.y1) / 2.0;
  return {layout::to_i32(cx - h / 4), layout::to_i32(cy - h / 4), layout::to_i32(cx + h / 4),
          layout::to_i32(cy + h / 4)};
}

void paint_chat(Painter& p, const MenuScene& s) {
  if (s.chat_button) {
    p.fill(CHAT_BUTTON, CHAT_GREY);
    p.p.fill_pixels(chat_icon(s), s.chat_open ? WHITE : ICON_GREY);
  }
  // The window hangs on chat_open alone, so it is drawn even when the button is hidden.
  if (!s.chat_open) return;
  p.fill(CHAT_WINDOW, CHAT_PANEL);
  double y = 0.18;
  // Five messages fit above the hint; a sixth would start at 0.405 and overlap it.
  for (const std::string& m : s.chat_messages) {
    p.text({0.03, y, 0.29, y + 0.03}, m, WHITE);
    y += 0.045;
  }
  p.text({0.03, 0.40, 0.29, 0.43}, s.chat_hint, HINT);
}

}  // namespace

// Rounds each edge by itself, so that two rectangles sharing a fraction also share the pixel edge.
// On a width of 1280, 0.11 is 140.8 and becomes 141.
PixelRect Frac::on(std::uint32_t width, std::uint32_t height) const {
  double w = width, h = height;
  return {layout::to_i32(std::round(x0 * w)), layout::to_i32(std::round(y0 * h)), layout::to_i32(std::round(x1 * w)),
          layout::to_i32(std::round(y1 * h))};
}

// Takes the middle of the rounded rectangle, which can fall on half a pixel.
Point Frac::centre(std::uint32_t width, std::uint32_t height) const {
  PixelRect r = on(width, height);
  return {(r.x0 + r.x1) / 2.0, (r.y0 + r.y1) / 2.0};
}

std::string save_wait_answer(int seconds) { return fmt::format("Please wait {} more seconds to save again.", seconds); }

// Gives places for elements whether or not they are showing: the tiles are listed with the MENU
// closed too. The caller checks the scene's flags first, as menu_click does. The message box and
// the cards are filled in when the scene has them.
MenuPlaces menu_places(const MenuScene& s) {
  auto on = [&](Frac f) { return f.on(s.width, s.height); };
  const MenuButtonLook& b = s.menu_button;
  MenuPlaces m;
  m.menu_band = on(b.band);
  m.menu_bar = on({b.bar_x0, b.bar_top, b.bar_x1, b.bar_top + b.bar_height});
  for (std::size_t i = 0; i < s.labels.size(); ++i) m.label_tiles.push_back(on(tile(i)));
  m.save_dialog = on(SAVE_DIALOG);
  if (s.message) m.message_box = on(message_box(*s.message));
  m.party_close = on(PARTY_CLOSE);
  m.send_out = on(SEND_OUT);
  if (s.party)
    for (std::size_t i = 0; i < s.party->members.size(); ++i) m.cards.push_back(on(card(i)));
  // Without a backpack, its places are those of one that has finished sliding in.
  double dx = s.backpack ? s.backpack->dx : 0;
  m.backpack_panel = on(moved({0.08, 0.06, 0.92, 0.94}, dx));
  m.backpack_title = on(moved({0.11, 0.08, 0.30, 0.14}, dx));
  m.backpack_close = on(moved({0.78, 0.08, 0.89, 0.14}, dx));
  m.chat_button = on(CHAT_BUTTON);
  m.chat_icon = chat_icon(s);
  m.chat_window = on(CHAT_WINDOW);
  return m;
}

Painted paint_menu_scene(const MenuScene& s) {
  Painter p{s, ScenePainter(s.width, s.height, Layout(), GROUND)};
  paint_menu_button(p, s.menu_button);
  if (s.menu_open) paint_menu_column(p, s);
  if (s.backpack) paint_backpack(p, *s.backpack);
  if (s.party) paint_party(p, *s.party);
  if (s.message) paint_message(p, *s.message);
  if (s.save_answer) paint_save_answer(p, *s.save_answer);
  // Roblox draws its chat over the game.
  paint_chat(p, s);
  // Gives up the painter, so all painting has to come before this.
  return std::move(p.p).finish();
}

// The picture is painted from scene_, as the parameter has been moved from by then. This relies on
// scene_ being declared before painted_.
MenuGame::MenuGame(MenuScene scene)
    : scene_(std::move(scene)), painted_(std::make_shared<const Painted>(paint_menu_scene(scene_))) {}

std::shared_ptr<MenuGame> MenuGame::on(FakeDesktop& desktop, MenuScene scene) {
  auto game = std::make_shared<MenuGame>(std::move(scene));
  desktop.attach(game);
  return game;
}

MenuScene MenuGame::scene() const { return scene_; }

// Puts a new picture in place instead of altering the old one, so whoever still holds the earlier
// pointer keeps an unchanged picture. The hits and the answers to Save stay as they are.
void MenuGame::set(MenuScene scene) {
  scene_ = std::move(scene);
  painted_ = std::make_shared<const Painted>(paint_menu_scene(scene_));
}

std::shared_ptr<const Painted> MenuGame::screen() { return painted_; }

void MenuGame::input(const Input& done) {
  if (done.kind != Input::Kind::Click) return;
  // The entry is added before the click is worked out, so that a click on nothing still counts and
  // leaves "".
  hits.emplace_back();
  if (menu_click(scene_, *this, done.at, hits.back()))
    painted_ = std::make_shared<const Painted>(paint_menu_scene(scene_));
  // Comes last, when the picture already shows the click's effect, so the callback can call screen
  // or set.
  if (after_click) after_click(int(hits.size()));
}

// Writes `hit` just when something is hit, so the caller passes it in empty. A hit can still
// return false, when the element is named but the scene stays as it was.
bool menu_click(MenuScene& s, SaveAnswers& save, Point at, std::string& hit) {
  MenuPlaces places = menu_places(s);
  // The right and bottom edges are outside: a rectangle from 10 to 20 takes 10 but not 20.
  auto inside = [&](PixelRect r) { return at.x >= r.x0 && at.x < r.x1 && at.y >= r.y0 && at.y < r.y1; };
  // What lies on top takes the click; the messages only where they are, the
  // party and the backpack wherever it lands.
  if (s.chat_button && s.chat_open && inside(places.chat_button)) {
    hit = "chat";
    s.chat_open = false;
  } else if (s.save_answer && inside(places.save_dialog)) {
    hit = "answer";
    s.save_answer.reset();
    if (save.answer_closes_menu) s.menu_open = false;
  } else if (s.message && inside(places.message_box)) {
    hit = "message";
    s.message.reset();
  } else if (s.party) {
    PartyScreen& party = *s.party;
    if ((party.close && inside(places.party_close)) || (party.send_out && inside(places.send_out))) {
      hit = party.close && inside(places.party_close) ? "Close" : "Send Out";
      s.party.reset();
    } else {
      auto chosen = std::find_if(places.cards.begin(), places.cards.end(), inside);
      if (chosen == places.cards.end()) return false;
      std::size_t i = std::size_t(chosen - places.cards.begin());
      hit = fmt::format("card {}", i + 1);
      // A fainted member's card is named in `hit`, yet choosing it brings up no Send Out button.
      if (party.members[i].fainted) return false;
      party.send_out = true;
    }
  } else if (s.backpack) {
    // While the backpack is open, a click elsewhere ends here and does not reach the MENU.
    if (s.backpack->close == BackpackScreen::Close::Neither || !inside(places.backpack_close)) return false;
    hit = "backpack Close";
    s.backpack.reset();
  } else if (s.menu_button.shown && (inside(places.menu_band) || inside(places.menu_bar))) {
    hit = "MENU";
    s.menu_open = !s.menu_open;
    if (!s.menu_open && save.answer_on_close) {
      // The game answers only now, and keeps its MENU open behind the answer.
      s.save_answer = std::exchange(save.answer_on_close, std::nullopt);
      // Takes back the toggle above. The late answer has been moved out of `save`, so the next
      // closing click does close the MENU.
      s.menu_open = true;
    }
  } else if (s.menu_open) {
    // This search belongs under menu_open, because the tiles have places even while the column is
    // hidden.
    auto chosen = std::find_if(places.label_tiles.begin(), places.label_tiles.end(), inside);
    if (chosen == places.label_tiles.end()) return false;
    const std::string& label = s.labels[std::size_t(chosen - places.label_tiles.begin())];
    hit = label;
    if (label == "Save") {
      // With the answers used up, the click is recorded as "Save" but no dialog appears.
      if (save.answers.empty()) return false;
      s.save_answer = save.answers.front();
      save.answers.pop_front();
    } else if (label == "Bag") {
      // Opens with the default contents, whatever an earlier backpack in this scene held; the
      // party below does the same.
      s.backpack = BackpackScreen{};
    } else if (label == "Party") {
      s.party = PartyScreen{};
    } else {
      return false;
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace quarv::test
