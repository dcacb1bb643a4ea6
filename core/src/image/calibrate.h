#pragma once
// Measuring a screen's calibration from one battle screenshot: the battle-menu
// buttons and the enemy's box are looked for near where the reference canvas
// puts them, their colours learned, and one straight line per axis fitted from
// where they should be to where they are, the Mute button being one more point.
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "base/frame.h"
#include "base/rect.h"
#include "image/layout.h"

namespace quarv {

// A thing measured for the fit: its name (the colour it is learned under) and
// where it should be on the reference canvas.
struct CalibrationTarget {
  std::string_view name;
  RefRect box;
};

// One axis's line: measured = slope x expected + intercept, and the largest
// distance of a point still in the fit from it.
struct LineFit {
  double slope = 0;
  double intercept = 0;
  double worst = 0;
};

namespace calibrate {

inline constexpr std::array<CalibrationTarget, 5> CALIBRATION_TARGETS{{
    {"fight", {300, 1020, 661, 1120}},
    {"switch", {663, 1020, 1024, 1119}},
    {"bag", {1025, 1020, 1388, 1119}},
    {"run", {1389, 1020, 1750, 1120}},
    {"box", {373, 319, 880, 485}},
}};

// The calibration this frame shows, anchored at its Mute button; none when
// fewer than two buttons are found, the lines are too steep, too flat or too
// far off, or the battle menu is not seen under the result.
std::optional<Calibration> fit_from_frame(const Frame& frame, PixelRect mute);

// Least squares of measured on expected, dropping the worst point while it is
// more than 12 off and at least 6 points remain. The lists have the same
// length; when the line is undefined (no points, or all expected values
// equal), the worst residual is NaN.
LineFit robust_fit(std::span<const double> expected, std::span<const double> measured);

}  // namespace calibrate
}  // namespace quarv
