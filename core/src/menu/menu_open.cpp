// The in-game MENU: whether it is open, where its button and labels are,
// opening it from remembered spots, and remembering what a reading found.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/util.h"
#include "image/layout.h"
#include "image/px.h"
#include "menu/menu.h"
#include "rules/rules.h"
#include "run/run_context.h"
#include "vision/vision.h"

namespace quarv::menu {
namespace {

// The MENU button: a tall green bar at the game's left edge, a light blue
// band with the label just above it.
constexpr double STRIP_SHARE = 0.15;
// Keeps the search strip usable on a narrow frame: at 40 pixels wide the share gives 6, so 8 are
// searched.
constexpr std::uint32_t MIN_STRIP = 8;
constexpr double BAR_MIN_HEIGHT = 0.04;
// Height over width.
constexpr double BAR_MIN_ASPECT = 1.5;
// Share of a row's pixels, across the bar's width, that must be light blue for the row to count as
// band.
constexpr double BAND_ROW_SHARE = 0.15;
constexpr double BAND_MAX_GAP = 0.03;       // rows between bar and band
constexpr double BAND_ROW_GAP = 0.01;       // a gap inside the band
constexpr double BAND_MIN_HEIGHT = 0.04;
constexpr double DEFAULT_PITCH = 0.093;     // a MENU row, of the screen's height
constexpr double LOOK_WAIT = 3.0;
constexpr double LOOK_POLL = 0.08;
// Per colour channel, on the 0 to 255 scale.
constexpr double LOOK_TOLERANCE = 20;
constexpr double BETWEEN_CLICKS = 0.35;
constexpr std::int32_t LOOK_HALF = 8;       // the looks box is 16 by 16 pixels

bool green(const std::uint8_t* p) {
  int r = p[0], g = p[1], b = p[2];
  return g > 160 && g - r > 60 && g - b > 50;
}

bool light_blue(const std::uint8_t* p) {
  return std::abs(p[0] - 80) < 45 && std::abs(p[1] - 150) < 45 && p[2] > 215;
}

// Finds the tallest green bar in the left strip, then climbs from its top edge to the light blue
// band and measures that. A bar without a fitting band gives nothing, so other green things at the
// edge are not taken for the button.
std::optional<Point> green_bar_button(const Frame& f) {
  double w = f.width, h = f.height;
  std::uint32_t strip = std::min(std::max(std::uint32_t(STRIP_SHARE * w), MIN_STRIP), f.width);
  std::optional<Blob> bar;
  for (const Blob& b : px::find_blobs(px::mask_where(f, {0, 0, std::int32_t(strip), std::int32_t(f.height)}, green)))
    if (b.height() > std::max(BAR_MIN_HEIGHT * h, BAR_MIN_ASPECT * b.width()) && (!bar || b.height() > bar->height()))
      bar = b;
  if (!bar) return std::nullopt;

  std::int32_t x0 = std::clamp(bar->x0, 0, std::int32_t(f.width)), x1 = std::clamp(bar->x1, x0, std::int32_t(f.width));
  auto band_row = [&](std::int32_t r) { return px::share(f, {x0, r, x1, r + 1}, light_blue) > BAND_ROW_SHARE; };
  std::optional<std::int32_t> bottom;
  int passed = 0;
  // Rows that are not band are counted on the way up, and the search ends once they reach the
  // allowed gap: at a height of 1080 that is 32.4, so the 33rd such row gives up.
  for (std::int32_t r = bar->y0 - 1; r >= 0; --r) {
    if (band_row(r)) {
      bottom = r;
      break;
    }
    if (++passed >= BAND_MAX_GAP * h) return std::nullopt;
  }
  if (!bottom) return std::nullopt;
  std::int32_t top = *bottom;
  // Climbs on to the band's upper edge, bridging short breaks such as those the label's letters
  // make. At a height of 1080 a break of 10 rows is bridged and one of 11 ends the band.
  for (std::int32_t r = *bottom; r >= 0; --r) {
    if (band_row(r))
      top = r;
    else if (top - r >= BAND_ROW_GAP * h)
      break;
  }
  if (*bottom - top <= BAND_MIN_HEIGHT * h) return std::nullopt;
  // Across, the bar's middle; down, the band's middle, so a click lands on the band and not on the
  // bar.
  return Point{(bar->x0 + bar->x1) / 2.0, (top + *bottom) / 2.0};
}

// The 16 by 16 box around a spot, its corner cut to whole pixels.
PixelRect look_box(Point at) {
  auto edge = [](std::int64_t v) {
    return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
  };
  // Worked in 64 bits so that adding or taking away LOOK_HALF cannot overflow; edge then brings
  // the result back into range. Near the left or top the box shrinks: x 3 gives 0 to 11.
  std::int64_t x = layout::to_i32(at.x), y = layout::to_i32(at.y);
  return {edge(std::max<std::int64_t>(x - LOOK_HALF, 0)), edge(std::max<std::int64_t>(y - LOOK_HALF, 0)),
          edge(x + LOOK_HALF), edge(y + LOOK_HALF)};
}

// The box's mean colour to one decimal; black when the box is empty.
std::array<double, 3> looks_of(const Frame& f, Point at) {
  std::array<double, 3> c = mean_colour(f, look_box(at)).value_or(std::array<double, 3>{0, 0, 0});
  for (double& v : c) v = std::round(v * 10) / 10;
  return c;
}

bool same_looks(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) >= LOOK_TOLERANCE) return false;
  return true;
}

}  // namespace

// These keys name the remembered spots. The prefix keeps a move, a tab and an item of the same
// name from sharing an entry, so changing a format orphans the spots stored under the old one.
std::string move_key(std::string_view move) { return fmt::format("move:{}", move); }
std::string bagtab_key(std::string_view tab) { return fmt::format("bagtab:{}", tab); }
std::string row_key(std::string_view tab, std::string_view item) { return fmt::format("row:{}:{}", tab, item); }
std::string use_key(std::string_view tab, std::string_view item) { return fmt::format("use:{}:{}", tab, item); }
std::string use_key(std::string_view tab) { return fmt::format("use:{}", tab); }
// The battle flag is part of the key, so the same target has separate spots in and out of battle.
std::string party_key(bool in_battle, std::string_view target) {
  return fmt::format("party:{}:{}", in_battle ? "true" : "false", target);
}
std::string fav_key(std::string_view item) { return fmt::format("fav:{}", item); }

// JSON has no NaN or infinity, so such a coordinate is stored as null, which spot_point later
// refuses as not a number.
Json point_value(Point p) {
  auto number = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
  return Json::array({number(p.x), number(p.y)});
}

std::optional<Point> spot_point(const std::optional<Json>& v) {
  if (!v || !v->is_array() || v->size() < 2 || !(*v)[0].is_number() || !(*v)[1].is_number()) return std::nullopt;
  return Point{(*v)[0].get<double>(), (*v)[1].get<double>()};
}

// Unlike spot_point, which ignores extra elements, this wants exactly three numbers.
std::optional<std::array<double, 3>> spot_colour(const std::optional<Json>& v) {
  if (!v || !v->is_array() || v->size() != 3) return std::nullopt;
  std::array<double, 3> c{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!(*v)[i].is_number()) return std::nullopt;
    c[i] = (*v)[i].get<double>();
  }
  return c;
}

// Two matching lines are needed, so one stray word that resembles a label does not count as an
// open menu. Each line adds at most one, but a label read twice counts twice.
bool menu_is_open(const std::vector<OcrLine>& lines) {
  int labels = 0;
  for (const OcrLine& line : lines) {
    std::string text = rules::normalize(line.text);
    labels += std::any_of(MENU_LABELS.begin(), MENU_LABELS.end(), [&](std::string_view label) {
      return rules::normalize(label) == text || rules::names_match(label, line.text);
    });
  }
  return labels >= 2;
}

std::optional<Point> find_menu_button(const Frame& frame, const std::vector<OcrLine>& lines) {
  if (std::optional<Point> button = green_bar_button(frame)) return button;
  for (const OcrLine& line : lines)
    if (rules::normalize(line.text) == "menu") return Point{line.x, line.y};
  return std::nullopt;
}

// Looks at least once, even with zero seconds. While find_mute finds something the button is not
// searched for, and with no time to wait that ends the call at once. Running out of time gives an
// empty point, not a failure.
OrFlow<std::optional<Point>> wait_for_menu_button(RunContext& ctx, double seconds) {
  double deadline = util::now_seconds() + seconds;
  for (;;) {
    Frame frame = vision::grab(ctx);
    if (vision::find_mute(ctx, frame, std::nullopt)) {
      if (seconds <= 0) return std::optional<Point>{};
    } else if (std::optional<Point> button = find_menu_button(frame, vision::read_screen_text(ctx, frame))) {
      return button;
    }
    if (util::now_seconds() >= deadline) return std::optional<Point>{};
    FLOW_TRY(ctx.sleep(ctx.platform.step_delay));
  }
}

// Aims half a row above the label's text. The row pitch comes from the labels read: rows 0 and 2
// at y 300 and 500 give 200 / 2 = 100, so the click goes 50 above y. With no usable pair, a height
// of 1080 gives the default of 100.44.
Point label_click_spot(double x, double y, const std::vector<OcrLine>& lines, double screen_height) {
  std::array<std::optional<double>, MENU_LABELS.size()> rows;
  for (const OcrLine& line : lines) {
    std::string text = rules::normalize(line.text);
    for (std::size_t i = 0; i < MENU_LABELS.size(); ++i)
      if (rules::normalize(MENU_LABELS[i]) == text) {
        if (!rows[i]) rows[i] = line.y;
        break;
      }
  }
  std::vector<double> pitches;
  std::optional<std::size_t> previous;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i]) continue;
    // A label read at or above the one before it in menu order gives no pitch. Dividing by the
    // index difference allows for labels that were not read in between.
    if (previous && *rows[i] > *rows[*previous]) pitches.push_back((*rows[i] - *rows[*previous]) / double(i - *previous));
    previous = i;
  }
  double pitch = DEFAULT_PITCH * screen_height;
  if (!pitches.empty()) {
    std::sort(pitches.begin(), pitches.end());
    pitch = pitches[pitches.size() / 2];
  }
  return {x, y - 0.5 * pitch};
}

// False means nothing was clicked, so the caller can still take another way. True means both
// clicks were sent, not that the entry was seen to open.
OrFlow<bool> open_by_spots(RunContext& ctx, std::string_view key, std::string_view label) {
  Frame frame = vision::grab(ctx);
  std::optional<Point> button = spot_point(ctx.menu_spot(frame.width, frame.height, MENU_SPOT));
  std::optional<Point> entry = spot_point(ctx.menu_spot(frame.width, frame.height, key));
  if (!button || !entry) return false;
  if (vision::find_mute(ctx, frame, std::nullopt)) return false;
  if (auto looks = spot_colour(ctx.menu_spot(frame.width, frame.height, MENU_LOOK_SPOT))) {
    // The game may still be fading in: wait until the button looks as it did.
    double deadline = util::now_seconds() + LOOK_WAIT;
    // When the time runs out the clicks still go ahead; the colour check delays them but does not
    // forbid them.
    while (util::now_seconds() < deadline) {
      if (vision::find_mute(ctx, frame, std::nullopt)) return false;
      if (same_looks(looks_of(frame, *button), *looks)) break;
      FLOW_TRY(ctx.sleep(LOOK_POLL));
      frame = vision::grab(ctx);
    }
  }
  std::string name(key);
  if (!name.empty() && std::isalpha(static_cast<unsigned char>(name[0])))
    name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
  vision::trace(ctx, fmt::format("{}: MENU and {} where they were", label, name));
  FLOW_TRY(ctx.click_at(button->x, button->y));
  // The entry appears only after MENU has been clicked, so the second click must not follow at
  // once.
  FLOW_TRY(ctx.sleep(BETWEEN_CLICKS));
  FLOW_TRY(ctx.click_at(entry->x, entry->y));
  return true;
}

// Stores spots under the frame's size, and does nothing when there is no entry to fill. The MENU
// spot and its colour are written together, because open_by_spots compares the button with that
// colour before clicking there.
void record_menu_spots(RunContext& ctx, const Frame& frame, const std::vector<OcrLine>& lines,
                       std::optional<Point> clicked) {
  Json* entry = ctx.menu_spot_entry(frame.width, frame.height);
  if (!entry) return;
  if (clicked) {
    std::array<double, 3> looks = looks_of(frame, *clicked);
    (*entry)[std::string(MENU_SPOT)] = point_value(*clicked);
    (*entry)[std::string(MENU_LOOK_SPOT)] = Json::array({looks[0], looks[1], looks[2]});
  }
  // Label spots are stored as click points, already moved up by label_click_spot. If a word was
  // read twice, the later line overwrites the earlier one.
  for (const OcrLine& line : lines) {
    std::string word = rules::normalize(line.text);
    if (word == BAG_SPOT || word == SAVE_SPOT)
      (*entry)[word] = point_value(label_click_spot(line.x, line.y, lines, frame.height));
  }
  ctx.write_menu_spots();
}

// Empty when the box covers no pixel, which avoids a division by zero; looks_of turns that into
// black.
std::optional<std::array<double, 3>> mean_colour(const Frame& frame, PixelRect box) {
  std::array<std::uint64_t, 3> sums{};
  std::uint64_t n = 0;
  px::for_each_pixel(frame, box, [&](const std::uint8_t* p) {
    for (int i = 0; i < 3; ++i) sums[i] += p[i];
    ++n;
  });
  if (n == 0) return std::nullopt;
  return std::array<double, 3>{double(sums[0]) / double(n), double(sums[1]) / double(n), double(sums[2]) / double(n)};
}

}  // namespace quarv::menu
