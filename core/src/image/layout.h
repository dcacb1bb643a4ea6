#pragma once
// The reference canvas: every place on the battle screen is written once on a
// canvas where the game's Mute button spans (1533, 153) to (1749, 218). Each
// frame's Mute button anchors and scales the canvas, and the screen size's
// calibration corrects what the button alone gets wrong.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/desktop.h"
#include "base/json.h"
#include "base/rect.h"
#include "base/result.h"

namespace quarv {


using Rgb = std::array<std::int32_t, 3>;

// A linear correction per axis, in reference units, with the colours learned
// on that screen. The default is the plain scaling about the Mute button.
struct Calibration {
  double sx = 1;
  double sy = 1;
  double dx = 0;
  double dy = 0;
  std::map<std::string, Rgb> colours;  // "fight", "switch", "bag", "run", "box", ...
  double within_px = 0;                // worst residual of its fit; 0 when read from the file

  const Rgb* colour(std::string_view name) const;
  bool operator==(const Calibration&) const = default;
};

// A pixel of a frame.
struct PixelAt {
  std::uint32_t x = 0, y = 0;
  bool operator==(const PixelAt&) const = default;
};

// The canvas mapped onto one frame.
struct Layout {
  Calibration calibration;
  PixelRect mute;    // the Mute button as found on the frame
  double scale = 1;  // Mute width / 216

  Layout() = default;
  Layout(Calibration calibration, PixelRect mute);

  double screen_x(double xref) const;
  double screen_y(double yref) const;
  // Both at once, unrounded: where a click on that reference point goes.
  Point screen_point(double xref, double yref) const { return {screen_x(xref), screen_y(yref)}; }
  // The edges mapped and truncated toward zero, not clamped.
  PixelRect map_rect(RefRect rect) const;
  // The same with its top-left corner raised to at least (0, 0), the far
  // corner as it maps: how the text readers and the drawing place a box.
  PixelRect placed_rect(RefRect rect) const;
  // The same clamped to a frame of that size; it may be empty.
  PixelRect screen_rect(RefRect rect, std::uint32_t width, std::uint32_t height) const;
  // The point rounded to the nearest pixel (halves away from zero); none off the frame.
  std::optional<PixelAt> screen_pixel(double xref, double yref, std::uint32_t width,
                                      std::uint32_t height) const;
};

namespace layout {

inline constexpr RefRect MUTE_REF{1533, 153, 1749, 218};
inline constexpr double ORIGIN_X = 1533;
inline constexpr double ORIGIN_Y = 153;
inline constexpr double MUTE_WIDTH = 216;

// Truncation toward zero into the 32-bit range: beyond it the nearest end, NaN 0.
std::int32_t to_i32(double v);
// The same into the unsigned 32-bit range (a size).
std::uint32_t to_u32(double v);
// Rounding to nearest, halves away from zero, into the 64-bit range; NaN 0.
std::int64_t round_i64(double v);

// "2560x1440".
std::string screen_key(std::uint32_t width, std::uint32_t height);

// The calibration file's entry for a screen size; none when the file, or a
// valid entry for that size, is missing.
std::optional<Calibration> load_entry(const std::filesystem::path& path, std::string_view key);

// One entry of the calibration file; none when it is not a valid entry.
std::optional<Calibration> read_entry(const Json& entry);
// The entry as written: colours in name order, then "fit" as four floats.
Json entry_json(const Calibration& calibration);
// The file's text: one member per line, each entry compact.
std::string calibration_text(const Json& file);
// Puts the calibration under `key` (in place, or appended) and writes the file
// whole through a temporary. On a failure the calibration is used in memory
// all the same and measured again on the next run.
Result<void> write_calibration(const std::filesystem::path& path, std::string_view key,
                               const Calibration& calibration);

}  // namespace layout
}  // namespace quarv
