#include "image/calibrate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "image/px.h"

namespace quarv::calibrate {
namespace {

// A line may shed its worst points while they are further off than this, in
// reference units, and while at least MIN_POINTS remain.
constexpr double MAX_RESIDUAL = 12;
constexpr std::size_t MIN_POINTS = 6;
// A target is looked for in its own colour first, then more loosely; colours
// are learned from the pixels within the loose tolerance.
constexpr int TIGHT = 19;
constexpr int LOOSE = 34;

const MenuButton* button_named(std::string_view name) {
  for (const MenuButton& b : px::BATTLE_MENU_BUTTONS)
    if (b.name == name) return &b;
  return nullptr;
}

Rgb default_colour(std::string_view name) {
  const MenuButton* b = button_named(name);
  return b ? b->colour : px::DEFAULT_BOX_COLOUR;
}

bool between(double v, double lo, double hi) { return v > lo && v < hi; }

// Where a target should be and where it was found, in frame pixels.
struct Match {
  RefRect expected;
  PixelRect found;
};

// One axis of a target's search window: the further a thing sits from the
// Mute button, the further a wrong scale throws it off.
std::pair<double, double> widen(double a0, double a1, double origin) {
  double margin = std::abs((a0 + a1) * 0.5 - origin) * 0.3 + (a1 - a0) * 0.5;
  return {a0 - margin, a1 + margin};
}

PixelRect search_window(const Frame& frame, const Layout& plain, RefRect box) {
  auto [x0, x1] = widen(box.x0, box.x1, layout::ORIGIN_X);
  auto [y0, y1] = widen(box.y0, box.y1, layout::ORIGIN_Y);
  PixelRect r{layout::to_i32(plain.screen_x(x0)), layout::to_i32(plain.screen_y(y0)),
              layout::to_i32(plain.screen_x(x1)), layout::to_i32(plain.screen_y(y1))};
  return px::clamp_rect(r, frame.width, frame.height);
}

// Roughly the target's size and mostly solid.
bool looks_like(const Blob& b, RefRect box, double scale) {
  return between(b.width() / ((box.x1 - box.x0) * scale), 0.6, 1.6) &&
         between(b.height() / ((box.y1 - box.y0) * scale), 0.6, 1.6) &&
         double(b.count) > 0.5 * b.width() * b.height();
}

std::optional<Blob> find_target(const Frame& frame, PixelRect window, RefRect box, const Rgb& c,
                                double scale) {
  if (window.empty()) return std::nullopt;
  for (int tolerance : {TIGHT, LOOSE}) {
    auto near_c = [&](const std::uint8_t* p) { return px::near(p, c, tolerance); };
    std::vector<Blob> blobs = px::find_blobs(px::mask_where(frame, window, near_c));
    // max_element keeps the first of equals.
    auto biggest = std::max_element(blobs.begin(), blobs.end(),
                                    [](const Blob& a, const Blob& b) { return a.count < b.count; });
    if (biggest != blobs.end() && looks_like(*biggest, box, scale)) return *biggest;
  }
  return std::nullopt;
}

Rgb learn_colour(const Frame& frame, PixelRect area, const Rgb& c) {
  auto median =
      px::median_where(frame, area, [&](const std::uint8_t* p) { return px::near(p, c, LOOSE); });
  if (!median) return c;
  return {std::int32_t((*median)[0]), std::int32_t((*median)[1]), std::int32_t((*median)[2])};
}

// The near (left or top) or far edge of a rectangle along one axis.
template <class Rect>
double edge(const Rect& r, bool vertical, bool far) {
  return vertical ? (far ? r.y1 : r.y0) : (far ? r.x1 : r.x0);
}

// One axis in the terms of the calibration: offsets from the canvas origin
// against scaled offsets from the Mute button; every near edge, then every
// far edge.
LineFit fit_axis(const std::vector<Match>& matches, bool vertical, PixelRect mute, double scale) {
  double origin = vertical ? layout::ORIGIN_Y : layout::ORIGIN_X;
  double anchor = edge(mute, vertical, false);
  std::vector<double> expected, measured;
  for (bool far : {false, true})
    for (const Match& m : matches) {
      expected.push_back(edge(m.expected, vertical, far) - origin);
      measured.push_back((edge(m.found, vertical, far) - anchor) / scale);
    }
  return robust_fit(expected, measured);
}

LineFit least_squares(std::span<const double> expected, std::span<const double> measured,
                      const std::vector<bool>& active, std::size_t n_active) {
  double mean_e = 0, mean_m = 0;
  for (std::size_t i = 0; i < active.size(); ++i)
    if (active[i]) mean_e += expected[i], mean_m += measured[i];
  mean_e /= double(n_active);
  mean_m /= double(n_active);
  double cross = 0, spread = 0;
  for (std::size_t i = 0; i < active.size(); ++i)
    if (active[i]) {
      cross += (measured[i] - mean_m) * (expected[i] - mean_e);
      spread += (expected[i] - mean_e) * (expected[i] - mean_e);
    }
  double slope = cross / spread;
  return {slope, mean_m - slope * mean_e, 0};
}

}  // namespace

LineFit robust_fit(std::span<const double> expected, std::span<const double> measured) {
  std::vector<bool> active(std::min(expected.size(), measured.size()), true);
  std::size_t n_active = active.size();
  for (;;) {
    LineFit fit = least_squares(expected, measured, active, n_active);
    if (!std::isfinite(fit.slope) || !std::isfinite(fit.intercept)) {
      fit.worst = std::numeric_limits<double>::quiet_NaN();
      return fit;
    }
    std::size_t worst_at = 0;
    for (std::size_t i = 0; i < active.size(); ++i) {
      if (!active[i]) continue;
      double r = std::abs(fit.slope * expected[i] + fit.intercept - measured[i]);
      if (r > fit.worst) fit.worst = r, worst_at = i;
    }
    if (fit.worst <= MAX_RESIDUAL || n_active < MIN_POINTS) return fit;
    active[worst_at] = false;
    --n_active;
  }
}

std::optional<Calibration> fit_from_frame(const Frame& frame, PixelRect mute) {
  const Layout plain(Calibration{}, mute);
  if (!(plain.scale > 0)) return std::nullopt;
  Calibration fit;
  std::vector<Match> matches;
  int buttons = 0;
  for (const CalibrationTarget& t : CALIBRATION_TARGETS) {
    Rgb c = default_colour(t.name);
    auto blob = find_target(frame, search_window(frame, plain, t.box), t.box, c, plain.scale);
    if (!blob) continue;
    matches.push_back({t.box, blob->rect()});
    fit.colours[std::string(t.name)] = learn_colour(frame, blob->rect(), c);
    if (button_named(t.name)) ++buttons;
  }
  if (buttons < 2) return std::nullopt;
  matches.push_back({layout::MUTE_REF, mute});

  LineFit across = fit_axis(matches, false, mute, plain.scale);
  LineFit down = fit_axis(matches, true, mute, plain.scale);
  // Written so that a NaN fails every test.
  if (!between(across.slope, 0.6, 1.6) || !between(down.slope, 0.6, 1.6) ||
      !(across.worst <= MAX_RESIDUAL && down.worst <= MAX_RESIDUAL))
    return std::nullopt;
  fit.sx = across.slope;
  fit.sy = down.slope;
  fit.dx = across.intercept;
  fit.dy = down.intercept;
  fit.within_px = std::max(across.worst, down.worst) * plain.scale;
  if (!px::battle_menu_up(frame, Layout(fit, mute))) return std::nullopt;
  return fit;
}

}  // namespace quarv::calibrate
