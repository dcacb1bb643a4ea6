/*
 * Paints synthetic game screens into a frame and records every line of text drawn on them, with
 * the box its ink really covers, so that a recogniser can answer from that list. A scene
 * description goes through a painter that holds the frame, the layout and the list; coordinates
 * given in reference units are mapped to pixels by the layout, while a few calls take pixels
 * directly. Painting order matters, since each fill overwrites what lies under it in the frame but
 * removes nothing from the list of texts. Finishing moves the result out, so it must be the
 * painter's last call.
 */
#include "support/scene_painter.h"

#include <algorithm>
#include <cmath>

#include "base/unicode.h"
#include "support/battle_scenes.h"
#include "support/text_painter.h"

namespace quarv::test {
namespace {

// Colours chosen so that no element falls into another's pixel class: the
// surround is dark but not grey, the play area bright, nothing but the Mute
// button red.
constexpr Rgb SURROUND{10, 10, 30};
constexpr Rgb SKY{120, 170, 220};
constexpr Rgb GROUND{110, 160, 90};
constexpr Rgb MUTE_RED{220, 30, 35};
constexpr Rgb WHITE{250, 250, 250};
constexpr Rgb ENEMY_SPRITE{230, 150, 60};
constexpr Rgb OUR_SPRITE{90, 120, 200};
constexpr Rgb TAB_EDGE{25, 25, 25};
// Gradient text runs from pink to orange: strongly coloured all the way.
constexpr Rgb GRADIENT_INK{230, 90, 200};
// A straight blend to this colour is greyest halfway, at 235, 120, 120: its channels still differ
// by 115, well over the 50 that the "sat" mask rule asks for.
constexpr Rgb GRADIENT_INK_TO{240, 150, 40};
constexpr Rgb SHINY_BLUE{30, 40, 220};
constexpr Rgb TINT_YELLOW{250, 220, 60};
constexpr Rgb OWNED_RED{210, 60, 60};
constexpr Rgb CHAT_GREY{35, 35, 38};
constexpr Rgb ICON_GREY{120, 120, 125};
constexpr Rgb CHAT_TEXT{240, 240, 240};

// Reference places of the battle screen.
constexpr RefRect PLAY_SKY{300, 140, 1750, 700};
constexpr RefRect PLAY_GROUND{300, 700, 1750, 1220};
constexpr RefRect GRADIENT_TAB{428, 489, 827,
                               532};  // its sides cover x 429 and 824, its bottom y 530
constexpr RefRect SHINY_MARK{400, 440, 422, 462};
constexpr RefRect TINT_MARK{430, 440, 452, 462};
constexpr RefRect OWNED_MARK{515, 400, 545, 425};
constexpr RefRect CHAT_ICON{172, 69, 198, 95};
constexpr RefRect CHAT_BAR{80, 225, 270, 255};
constexpr std::array<const char*, 4> BUTTON_LABELS{"FIGHT", "SWITCH", "BAG", "RUN"};

// The Mute button's white label, on the button's own 216 x 65 canvas.
constexpr std::array<RefRect, 4> MUTE_LABEL{{{1593, 171, 1611, 200},
                                             {1623, 171, 1641, 200},
                                             {1653, 171, 1671, 200},
                                             {1683, 171, 1701, 200}}};

}  // namespace

// The right and bottom edges are exclusive. Clamping first lets callers pass a box that is partly
// off the frame without writing outside its pixels.
void fill_rect(Frame& f, PixelRect rect, Rgb colour) {
  PixelRect r = px::clamp_rect(rect, f.width, f.height);
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    std::uint8_t* p = f.at(std::uint32_t(r.x0), std::uint32_t(y));
    for (std::int32_t x = r.x0; x < r.x1; ++x, p += 3)
      for (int i = 0; i < 3; ++i) p[i] = std::uint8_t(colour[i]);
  }
}

// Returns the box of the ink as drawn, which may be smaller than item.box.
PixelRect draw_text(Frame& frame, const TextItem& item) {
  const TextPainter& painter = TextPainter::standard();
  TextStyle style;
  style.fill = item.colour;
  style.fill_to = item.colour_to;
  style.height = std::max(1.0, item.size);
  // Light text gets the game's dark outline; dark text (the prompt on its
  // white panel) stands on its own.
  if (std::max({item.colour[0], item.colour[1], item.colour[2]}) < 128) style.outline_width = 0;
  PixelRect ink = painter.measure(item.text, item.box.x0, item.box.y0, style);
  // Text too wide for its box is shrunk in proportion and keeps its top left corner: ink 300 wide
  // at height 40 in a box of 240 is drawn at height 32. A box without width sets no limit, and the
  // height stays at least 1.
  if (ink.width() > item.box.width() && item.box.width() > 0)
    style.height = std::max(1.0, style.height * item.box.width() / ink.width());
  return painter.draw(frame, item.text, item.box.x0, item.box.y0, style);
}

ScenePainter::ScenePainter(std::uint32_t width, std::uint32_t height, Layout layout, Rgb background)
    : painted_{Frame(width, height), std::move(layout), {}} {
  fill_pixels(px::frame_rect(painted_.frame), background);
}

// The move is added before the mapping, so it is in reference units and grows with the screen.
// `at.shown` is not looked at here; callers test it first.
PixelRect ScenePainter::map(double x0, double y0, double x1, double y1, Place at) const {
  const Layout& l = painted_.layout;
  return {layout::to_i32(l.screen_x(x0 + at.dx)), layout::to_i32(l.screen_y(y0 + at.dy)),
          layout::to_i32(l.screen_x(x1 + at.dx)), layout::to_i32(l.screen_y(y1 + at.dy))};
}

void ScenePainter::fill_pixels(PixelRect rect, Rgb colour) {
  fill_rect(painted_.frame, rect, colour);
}

void ScenePainter::fill(RefRect r, Rgb colour, Place at) {
  if (at.shown) fill_pixels(map(r.x0, r.y0, r.x1, r.y1, at), colour);
}

// The four strips lie inside the box, t reference units thick, and overlap at the corners. For the
// gradient tab at 4 units, the left side spans x 428 to 432 and the bottom y 528 to 532.
void ScenePainter::outline(RefRect r, double t, Rgb colour, Place at) {
  if (!at.shown) return;
  fill_pixels(map(r.x0, r.y0, r.x1, r.y0 + t, at), colour);
  fill_pixels(map(r.x0, r.y1 - t, r.x1, r.y1, at), colour);
  fill_pixels(map(r.x0, r.y0, r.x0 + t, r.y1, at), colour);
  fill_pixels(map(r.x1 - t, r.y0, r.x1, r.y1, at), colour);
}

void ScenePainter::text(RefPoint at, double size, std::string content, Rgb colour, Place moved,
                        std::optional<Rgb> colour_to) {
  if (!moved.shown || content.empty()) return;
  // An estimate of 0.6 of the size per character: "FIGHT" at 40 gets a box 120 wide. If the real
  // ink is wider, draw_text shrinks it to fit.
  double width = 0.6 * size * double(unicode::char_count(content));
  add_text({map(at.x, at.y, at.x + width, at.y + size, moved),
            size * painted_.layout.scale * painted_.layout.calibration.sy, std::move(content), colour, colour_to, {}});
}

// The box is already in pixels and goes through no mapping; its height is the text size.
void ScenePainter::text_in(PixelRect box, std::string content, Rgb colour, std::optional<Rgb> colour_to) {
  if (content.empty()) return;
  add_text({box, double(box.height()), std::move(content), colour, colour_to, {}});
}

void ScenePainter::add_text(TextItem item) {
  // The ink must be stored before the item is moved into the list: the recogniser places lines by
  // it and skips those whose ink is empty.
  item.ink = draw_text(painted_.frame, item);
  painted_.texts.push_back(std::move(item));
}

Painted ScenePainter::finish() && { return std::move(painted_); }

Encounter BattleScene::plain_enemy() { return Encounter{.species = "Pidgey", .level = "7"}; }

BattleScene sized_battle(std::uint32_t width, std::uint32_t height, double scale) {
  BattleScene s;
  s.width = width;
  s.height = height;
  s.scale = scale;
  return s;
}

// Leaves out the `s.mute` offset on purpose of the layout: screen_painter anchors the whole screen
// on this box, so `mute_at` shifts everything mapped through it, while `s.mute` shifts just the
// painted button.
PixelRect mute_rect(const BattleScene& s) {
  if (s.mute_at) return *s.mute_at;
  auto x0 = layout::to_i32(layout::ORIGIN_X * s.scale),
       y0 = layout::to_i32(layout::ORIGIN_Y * s.scale);
  auto w = std::int32_t(layout::round_i64(layout::MUTE_WIDTH * s.scale));
  auto h = std::int32_t(layout::round_i64(65 * s.scale));
  return {x0, y0, x0 + w, y0 + h};
}

namespace {

void paint_background(ScenePainter& p, const BattleScene& s) {
  // Sky and ground share the edge y 700, which maps to the same pixel row for both, so no gap
  // opens between them at any scale.
  p.fill(PLAY_SKY, SKY, s.background);
  p.fill(PLAY_GROUND, GROUND, s.background);
}

void paint_battle_field(ScenePainter& p, const BattleScene& s) {
  const Place& at = s.battle;
  p.fill({1100, 300, 1400, 600}, ENEMY_SPRITE, at);
  p.fill({560, 620, 860, 880}, OUR_SPRITE, at);
  paint_message_panel(p, s);
  paint_our_box(p, s);
}

// The button itself is painted in pixels and its label through the plain
// scaling about its corner, so that moving it or changing the fit leaves its
// looks alone.
void paint_mute(ScenePainter& p, const BattleScene& s) {
  if (!s.mute.shown) return;
  PixelRect home = mute_rect(s);
  double sx = s.mute.dx * p.layout().scale, sy = s.mute.dy * p.layout().scale;
  PixelRect r{layout::to_i32(home.x0 + sx), layout::to_i32(home.y0 + sy),
              layout::to_i32(home.x1 + sx), layout::to_i32(home.y1 + sy)};
  p.fill_pixels(r, MUTE_RED);
  Layout own(Calibration{}, r);
  for (RefRect l : MUTE_LABEL) p.fill_pixels(own.map_rect(l), WHITE);
}

void paint_menu(ScenePainter& p, const BattleScene& s) {
  // A move list replaces the four buttons with the back button.
  if (!s.move_list.empty()) return paint_back_button(p, s);
  for (std::size_t i = 0; i < 4; ++i) {
    const RefRect& b = s.button_boxes[i];
    p.fill(b, s.button_colours[i], s.buttons[i]);
    p.text({b.x0 + 30.0, b.y0 + 25.0}, 40, BUTTON_LABELS[i], WHITE, s.buttons[i]);
  }
}

void paint_enemy_box(ScenePainter& p, const BattleScene& s) {
  const Encounter& e = s.enemy;
  const Place& box = s.enemy_box;
  // Hiding the box hides its marks too, whatever their own places say.
  if (!box.shown) return;
  p.fill(s.enemy_box_rect, s.box_colour, box);
  // A long name is drawn smaller, so that it ends before the level mark.
  double room = 690 - 385 - 15, chars = double(unicode::char_count(e.species));
  // The room is 290 units, so 9 characters still fit at 50 while 12 are drawn at about 40.
  // Counting at least one character avoids dividing by zero for an empty name, which text() then
  // skips.
  p.text({385, 340}, std::min(50.0, room / (0.6 * std::max(chars, 1.0))), e.species, WHITE, box);
  std::string level = e.level.empty() ? "" : "Lv. " + e.level;
  // The space is added just between two parts, so a status alone does not start with one; with
  // neither, nothing is drawn.
  if (!e.status.empty()) level += (level.empty() ? "" : " ") + e.status;
  p.text({690, 347}, 36, level, WHITE, box);

  // The marks move with the box and then by their own offset, but keep their own `shown`.
  auto within = [&](const Place& own) {
    return Place{own.shown, box.dx + own.dx, box.dy + own.dy};
  };
  if (!e.reskin.empty()) p.text({485, 445}, 36, e.reskin, WHITE, within(s.reskin));
  if (!e.gradient.empty()) {
    p.outline(GRADIENT_TAB, 4, TAB_EDGE, within(s.gradient));
    p.text({445, 497}, 28, e.gradient, GRADIENT_INK, within(s.gradient), GRADIENT_INK_TO);
  }
  if (e.shiny) p.fill(SHINY_MARK, SHINY_BLUE, within(s.shiny));
  if (e.tint) p.fill(TINT_MARK, TINT_YELLOW, within(s.tint));
  if (e.owned) p.fill(OWNED_MARK, OWNED_RED, within(s.owned));
}

void paint_chat(ScenePainter& p, const BattleScene& s) {
  p.fill(CHAT_BUTTON_BOX, CHAT_GREY, s.chat_button);
  p.fill(CHAT_ICON, s.chat_open ? WHITE : ICON_GREY, s.chat_button);
  // `chat_open` decides the bar and the icon's colour; the messages below depend on `chat_window`
  // alone.
  if (s.chat_open) p.fill(CHAT_BAR, CHAT_GREY, s.chat_window);
  double y = 270;
  for (const std::string& m : s.chat_messages) {
    p.text({90, y}, 24, m, CHAT_TEXT, s.chat_window);
    y += 34;
  }
}

ScenePainter screen_painter(const BattleScene& s) {
  Calibration fit{s.fit.sx, s.fit.sy, s.fit.dx, s.fit.dy, {}, 0};
  // With the background hidden, the sky and ground are skipped as well, leaving black behind the
  // other elements.
  return ScenePainter(s.width, s.height, Layout(fit, mute_rect(s)), s.background.shown ? SURROUND : Rgb{0, 0, 0});
}

}  // namespace

Painted paint_overworld(const BattleScene& s) {
  ScenePainter p = screen_painter(s);
  paint_background(p, s);
  paint_chat(p, s);
  return std::move(p).finish();
}

Painted paint_battle(const BattleScene& s) {
  ScenePainter p = screen_painter(s);
  // Background first, then the field, with the controls, enemy box and chat over them; an earlier
  // place in this order would let the sky or ground cover them.
  paint_background(p, s);
  paint_battle_field(p, s);
  paint_mute(p, s);
  paint_menu(p, s);
  paint_enemy_box(p, s);
  paint_chat(p, s);
  return std::move(p).finish();
}

}  // namespace quarv::test
