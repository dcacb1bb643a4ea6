// Debug drawing of the reference layout and of click marks. Every point is
// painted with a 3 x 3 pen whose parts off the frame are skipped.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "image/layout.h"
#include "image/picture.h"
#include "image/px.h"

namespace quarv::picture {
namespace {

constexpr Rgb MAGENTA{255, 0, 255};
constexpr Rgb GREEN{0, 255, 0};

// The boxes outlined, on the reference canvas: the places the screen reading
// looks at, the four battle menu buttons last.
constexpr std::array<RefRect, 10> LAYOUT_BOXES{{
    px::ENEMY_BOX,
    px::MARK_AREA,
    {300, 885, 1750, 1020},   // the battle messages
    {1168, 685, 1680, 870},   // our own status box
    px::CHAT_AREA,
    {300, 140, 1750, 1220},   // the play area
    px::BATTLE_MENU_BUTTONS[0].box,
    px::BATTLE_MENU_BUTTONS[1].box,
    px::BATTLE_MENU_BUTTONS[2].box,
    px::BATTLE_MENU_BUTTONS[3].box,
}};
// The upper edges of the enemy box's reskin and gradient rows, across the box.
constexpr std::array<double, 2> ROW_LINES_Y{px::RESKIN_ROW.y0, px::GRADIENT_ROW.y0};
// Click spots as offsets from the Mute button's reference corner: Run, Bag,
// Fight, the park point, the anti-AFK point; the chat button comes last.
constexpr std::array<RefPoint, 5> CLICK_SPOTS{
    {{35, 917}, {-327, 917}, {-1053, 917}, {17, 807}, {-1383, 647}}};
constexpr RefPoint CHAT_SPOT{-1348, -71};

void plot(Frame& f, std::int64_t x, std::int64_t y, const Rgb& c) {
  if (x < 0 || y < 0 || x >= std::int64_t(f.width) || y >= std::int64_t(f.height)) return;
  std::uint8_t* p = f.at(std::uint32_t(x), std::uint32_t(y));
  for (int i = 0; i < 3; ++i) p[i] = std::uint8_t(c[i]);
}

void pen(Frame& f, double x, double y, const Rgb& c) {
  std::int64_t cx = layout::round_i64(x), cy = layout::round_i64(y);
  // Far off the frame cx + 1 could overflow; such points paint nothing anyway.
  if (cx < -1 || cy < -1 || cx > std::int64_t(f.width) || cy > std::int64_t(f.height)) return;
  for (std::int64_t dy = -1; dy <= 1; ++dy)
    for (std::int64_t dx = -1; dx <= 1; ++dx) plot(f, cx + dx, cy + dy, c);
}

// Narrows [t0, t1] to where p + d t lies within [lo, hi]; false when nowhere.
bool clip(double p, double d, double lo, double hi, double& t0, double& t1) {
  if (d == 0) return p >= lo && p <= hi;
  double a = (lo - p) / d, b = (hi - p) / d;
  if (a > b) std::swap(a, b);
  t0 = std::max(t0, a);
  t1 = std::min(t1, b);
  return t0 <= t1;
}

// The points P + (Q - P) m / n for m = 0 to n, n the longer side rounded up.
// Ends can lie far off the frame under a wild fit, so only the steps that can
// reach the frame are walked.
void segment(Frame& f, double px, double py, double qx, double qy) {
  double dx = qx - px, dy = qy - py;
  if (!std::isfinite(dx) || !std::isfinite(dy)) {
    // An end that is not a number: one step, whose parts that are not numbers land on 0.
    pen(f, px, py, MAGENTA);
    pen(f, px + dx, py + dy, MAGENTA);
    return;
  }
  double n = std::ceil(std::max(std::abs(dx), std::abs(dy)));
  if (!(n >= 1)) n = 1;
  // A point within 2 pixels of the frame can still reach it with the pen.
  double t0 = 0, t1 = 1;
  if (!clip(px, dx, -2, f.width + 1.0, t0, t1) || !clip(py, dy, -2, f.height + 1.0, t0, t1)) return;
  if (n > 0x1p52) {
    // Steps that fine are no longer whole numbers: draw the part on the frame by itself.
    segment(f, px + dx * t0, py + dy * t0, px + dx * t1, py + dy * t1);
    return;
  }
  auto first = std::int64_t(std::max(0.0, std::floor(t0 * n) - 1));
  auto last = std::int64_t(std::min(n, std::ceil(t1 * n) + 1));
  for (std::int64_t m = first; m <= last; ++m)
    pen(f, px + dx * double(m) / n, py + dy * double(m) / n, MAGENTA);
}

void outline(Frame& f, const Layout& l, RefRect r) {
  PixelRect placed = l.placed_rect(r);
  double ax = placed.x0, ay = placed.y0, bx = placed.x1, by = placed.y1;
  segment(f, ax, ay, bx, ay);
  segment(f, bx, ay, bx, by);
  segment(f, bx, by, ax, by);
  segment(f, ax, by, ax, ay);
}

void circle(Frame& f, double cx, double cy) {
  for (int m = 0; m < 80; ++m) {
    double angle = 2 * std::numbers::pi * m / 80;
    pen(f, cx + 10 * std::cos(angle), cy + 10 * std::sin(angle), GREEN);
  }
}

}  // namespace

Frame draw_layout(const Frame& frame, const Layout& l) {
  Frame out = frame;
  for (RefRect r : LAYOUT_BOXES) outline(out, l, r);
  for (double y : ROW_LINES_Y)
    segment(out, l.screen_x(px::ENEMY_BOX.x0), l.screen_y(y), l.screen_x(px::ENEMY_BOX.x1), l.screen_y(y));
  for (RefPoint s : CLICK_SPOTS)
    circle(out, l.screen_x(layout::ORIGIN_X + s.x), l.screen_y(layout::ORIGIN_Y + s.y));
  if (auto chat = px::find_chat_button(frame))
    circle(out, chat->x1 - 0.6 * (chat->y1 - chat->y0), (chat->y0 + chat->y1) / 2.0);
  else
    circle(out, l.screen_x(layout::ORIGIN_X + CHAT_SPOT.x),
           l.screen_y(layout::ORIGIN_Y + CHAT_SPOT.y));
  return out;
}

void draw_dot(Frame& frame, std::int64_t x, std::int64_t y, int size) {
  if (size <= 0) return;
  // Beyond the frame by more than the square, x + i could overflow.
  auto far = [size](std::int64_t v, std::uint32_t limit) {
    return v < -std::int64_t(size) || v > std::int64_t(limit) + size;
  };
  if (far(x, frame.width) || far(y, frame.height)) return;
  int e = (1 - size) / 2;
  for (int j = 0; j < size; ++j)
    for (int i = 0; i < size; ++i) plot(frame, x + e + i, y + e + j, MAGENTA);
}

}  // namespace quarv::picture
