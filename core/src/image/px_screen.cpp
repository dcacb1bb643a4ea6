// The tests that tell what the battle screen shows: the battle menu, the
// enemy's box, chat over the game, the chat button, thin dark lines.
#include <cmath>

#include "image/px.h"

namespace quarv::px {
namespace {

// The comparison is strict for each channel: a median of 100 matches 129 but not 130. Writing it
// negated makes a NaN count as no match.
bool within_30(const std::array<double, 3>& median, const Rgb& c) {
  for (int i = 0; i < 3; ++i)
    if (!(std::abs(median[i] - c[i]) < 30)) return false;
  return true;
}

// Rectangles are half-open, so y to y + 1 is exactly one row of pixels.
PixelRect row_of(PixelRect area, std::int32_t y) { return {area.x0, y, area.x1, y + 1}; }

}  // namespace

Rgb box_colour(const Layout& layout) {
  const Rgb* learned = layout.calibration.colour("box");
  return learned ? *learned : DEFAULT_BOX_COLOUR;
}

bool battle_menu_up(const Frame& frame, const Layout& layout) {
  PixelRect rows = layout.screen_rect(BATTLE_MENU_BUTTONS[0].box, frame.width, frame.height);
  if (rows.y1 <= rows.y0) return false;
  int matches = 0;
  for (const MenuButton& button : BATTLE_MENU_BUTTONS) {
    auto median = median_colour(frame, layout.screen_rect(button.box, frame.width, frame.height));
    // A button without a median just doesn't count; the others can still reach three matches.
    if (!median) continue;
    const Rgb* learned = layout.calibration.colour(button.name);
    // The built-in colour stays valid after a calibration, and a button that matches both colours
    // still counts once.
    if (within_30(*median, button.colour) || (learned && within_30(*median, *learned))) ++matches;
  }
  return matches >= 3;
}

bool enemy_box_visible(const Frame& frame, const Layout& layout) {
  PixelRect area = layout.screen_rect(ENEMY_BOX_AREA, frame.width, frame.height);
  if (area.empty()) return false;
  Rgb colour = box_colour(layout);
  std::int32_t w = area.width(), x = area.x0;
  for (std::int32_t strip = 0; strip < 4; ++strip) {
    // The first w % 4 strips take one extra column, so a width of 10 splits into 3, 3, 2, 2 and no
    // column is left out.
    std::int32_t strip_w = w / 4 + (strip < w % 4 ? 1 : 0);
    if (strip_w == 0) return false;
    auto on_box = [&](const std::uint8_t* p) { return near(p, colour, 17); };
    // Each strip must pass on its own, so a box colour that fills only the left half of the area
    // fails at the third strip.
    if (!(share(frame, {x, area.y0, x + strip_w, area.y1}, on_box) > 0.5)) return false;
    x += strip_w;
  }
  return true;
}

bool chat_covers_box(const Frame& frame, const Layout& layout) {
  PixelRect area = layout.screen_rect(CHAT_AREA, frame.width, frame.height);
  if (area.empty()) return false;
  // The chat window's dark bar sits in the area's first third; messages are
  // looked for below it.
  std::int32_t start = area.y0;
  // Searches upwards from the bottom of the first third, so the lowest dark row wins. With a
  // height of 90, k runs from 30 to 1 and y from area.y0 + 29 to area.y0. If no row is dark
  // enough, start stays at the top of the area.
  for (std::int32_t k = area.height() / 3; k >= 1; --k) {
    std::int32_t y = area.y0 + k - 1;
    if (share(frame, row_of(area, y), dark_grey) > 0.15) {
      start = y + 3;
      break;
    }
  }
  if (start >= area.y1) return false;
  return share(frame, {area.x0, start, area.x1, area.y1}, bright) > 0.003;
}

std::optional<PixelRect> find_chat_button(const Frame& frame) {
  double W = frame.width, H = frame.height;
  PixelRect region{0, 0, layout::to_i32(0.3 * W), layout::to_i32(0.15 * H)};
  std::optional<PixelRect> best;
  for (const Blob& b : find_blobs(mask_where(frame, region, dark_grey))) {
    double h = b.height(), ratio = b.width() / h;
    // For a 1920 x 1080 frame the height must lie between 32.4 and 129.6. The region ends at x =
    // 576 and x1 must stay below 556.8, so a patch cut off by the region's right edge is refused.
    bool fits = 0.03 * H < h && h < 0.12 * H && ratio >= 1.5 && ratio <= 4 && b.x0 < 0.18 * W &&
                b.x1 < 0.29 * W;
    // The topmost patch wins; on equal y0 the earlier one from find_blobs stays.
    if (fits && (!best || b.y0 < best->y0)) best = b.rect();
  }
  return best;
}

// Answers 2 without a button, 1 when the sampled patch on the button is mostly white enough, and 0
// otherwise.
int chat_band_state(const Frame& frame) {
  auto button = find_chat_button(frame);
  if (!button) return 2;
  std::int32_t s = layout::to_i32(0.011 * frame.height);
  if (s < 5) s = 4;
  // A button from y 10 to 50 that ends at x = 200 is sampled around x = 200 - 0.6 * 40 = 176, y =
  // 30.
  std::int32_t cx = layout::to_i32(button->x1 - 0.6 * (button->y1 - button->y0));
  std::int32_t cy = layout::to_i32((button->y0 + button->y1) * 0.5);
  return share(frame, {cx - s, cy - s, cx + s, cy + s}, white) > 0.4 ? 1 : 0;
}

// Only state 0 rules chat out; when no button is found (2) the chat area still decides.
bool chat_on_box(const Frame& frame, const Layout& layout) {
  return chat_band_state(frame) != 0 && chat_covers_box(frame, layout);
}

std::optional<int> sample_brightness(const Layout& layout, const Frame& frame, RefPoint point,
                                     bool vertical, int offset) {
  double x = point.x + (vertical ? 0 : offset), y = point.y + (vertical ? offset : 0);
  auto at = layout.screen_pixel(x, y, frame.width, frame.height);
  if (!at) return std::nullopt;
  const std::uint8_t* p = frame.at(at->x, at->y);
  // The strongest channel counts, so a saturated colour such as (10, 200, 30) is bright, and dark
  // means dark in all three.
  return std::max({p[0], p[1], p[2]});
}

std::optional<bool> line_at_point(const Layout& layout, const Frame& frame, RefPoint point,
                                  bool vertical) {
  std::optional<int> darkest;
  int at = 0;
  for (int offset = -12; offset <= 12; ++offset) {
    auto s = sample_brightness(layout, frame, point, vertical, offset);
    // On a tie the first offset stays: a line equally dark from -2 to 2 gives at = -2, and its
    // sides are read at -11 and 7.
    if (s && (!darkest || *s < *darkest)) {
      darkest = s;
      at = offset;
    }
  }
  if (!darkest) return std::nullopt;
  auto before = sample_brightness(layout, frame, point, vertical, at - 9);
  auto after = sample_brightness(layout, frame, point, vertical, at + 9);
  if (!before || !after) return std::nullopt;
  // The darker side decides, so a plain step from light to dark is no line. With a darkest value
  // of 40, both sides must be above 65.
  return *darkest + 25 < std::min(*before, *after);
}

double line_share(const Layout& layout, const Frame& frame, std::span<const RefPoint> points,
                  bool vertical) {
  int counted = 0, lines = 0;
  for (const RefPoint& point : points) {
    auto line = line_at_point(layout, frame, point, vertical);
    if (!line) continue;
    ++counted;
    lines += *line ? 1 : 0;
  }
  // Unreadable points leave both counts: five points with one unreadable and three lines give
  // 0.75.
  return counted == 0 ? 0.0 : double(lines) / counted;
}

}  // namespace quarv::px
