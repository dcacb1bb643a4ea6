/*
 * Turns reference-canvas coordinates into frame pixels and keeps calibrations in a JSON file. The
 * Mute button's place in the frame is the anchor: its width gives the scale, its top-left corner
 * the zero point, and the calibration corrects each axis by a slope and an offset. Rectangles and
 * single pixels all go through screen_x and screen_y. entry_json and read_entry must agree on the
 * stored shape.
 */
#include "image/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/files.h"
#include "base/util.h"
#include "image/px.h"

namespace quarv {

const Rgb* Calibration::colour(std::string_view name) const {
  auto it = colours.find(std::string(name));
  return it == colours.end() ? nullptr : &it->second;
}

Layout::Layout(Calibration c, PixelRect m)
    : calibration(std::move(c)), mute(m), scale(double(m.x1 - m.x0) / layout::MUTE_WIDTH) {}

// The offset is in reference units, so it is added before scaling. With sx 1, dx 4 and scale 0.5,
// a point 100 units right of ORIGIN_X lands (4 + 100) * 0.5 = 52 pixels right of the Mute button's
// left edge.
double Layout::screen_x(double xref) const {
  return (calibration.dx + calibration.sx * (xref - layout::ORIGIN_X)) * scale + mute.x0;
}

double Layout::screen_y(double yref) const {
  return (calibration.dy + calibration.sy * (yref - layout::ORIGIN_Y)) * scale + mute.y0;
}

PixelRect Layout::map_rect(RefRect r) const {
  return {layout::to_i32(screen_x(r.x0)), layout::to_i32(screen_y(r.y0)),
          layout::to_i32(screen_x(r.x1)), layout::to_i32(screen_y(r.y1))};
}

// Only the near edges are held at 0, as no frame size is given; the far edges may lie beyond the
// frame.
PixelRect Layout::placed_rect(RefRect r) const {
  PixelRect placed = map_rect(r);
  placed.x0 = std::max(placed.x0, 0);
  placed.y0 = std::max(placed.y0, 0);
  return placed;
}

PixelRect Layout::screen_rect(RefRect r, std::uint32_t width, std::uint32_t height) const {
  return px::clamp_rect(map_rect(r), width, height);
}

// Rounds where map_rect truncates: 99.6 is pixel 100 here but edge 99 there. Bounds are tested in
// 64 bits, before the cast that would wrap a negative.
std::optional<PixelAt> Layout::screen_pixel(double xref, double yref, std::uint32_t width,
                                            std::uint32_t height) const {
  std::int64_t x = layout::round_i64(screen_x(xref));
  std::int64_t y = layout::round_i64(screen_y(yref));
  if (x < 0 || y < 0 || x >= std::int64_t(width) || y >= std::int64_t(height)) return std::nullopt;
  return PixelAt{std::uint32_t(x), std::uint32_t(y)};
}

namespace layout {
namespace {

// Saturating conversion of an already whole value.
template <class Int>
Int saturate(double v) {
  // NaN would pass both range tests below, and casting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  // One past the range: exact for 2^31 and 2^32, and 2^63 where the upper
  // limit itself rounds up to it.
  if (v >= double(std::numeric_limits<Int>::max()) + 1.0) return std::numeric_limits<Int>::max();
  if (v <= double(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  return Int(v);
}

std::optional<double> number(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

// A colour component: an integer of the signed 64-bit range, of which the low
// 32 bits are kept.
std::optional<std::int32_t> component(const Json& v) {
  // is_number_integer also holds for unsigned values, which need the range check below. There
  // 4294967295 comes out as -1.
  if (v.is_number_integer() && !v.is_number_unsigned())
    return std::int32_t(std::uint32_t(std::uint64_t(v.get<std::int64_t>())));
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
    return std::int32_t(std::uint32_t(v.get<std::uint64_t>()));
  return std::nullopt;
}

}  // namespace

std::int32_t to_i32(double v) { return saturate<std::int32_t>(std::trunc(v)); }

std::uint32_t to_u32(double v) { return saturate<std::uint32_t>(std::trunc(v)); }

std::int64_t round_i64(double v) { return saturate<std::int64_t>(std::round(v)); }

std::string screen_key(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::optional<Calibration> load_entry(const std::filesystem::path& path, std::string_view key) {
  Json file = util::load_json_object(path);
  auto it = file.find(key);
  return it == file.end() ? std::nullopt : read_entry(*it);
}

std::optional<Calibration> read_entry(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto fit = entry.find("fit");
  if (fit == entry.end() || !fit->is_array() || fit->size() != 4) return std::nullopt;
  Calibration c;
  double* slots[] = {&c.sx, &c.sy, &c.dx, &c.dy};
  for (std::size_t i = 0; i < 4; ++i) {
    auto v = number((*fit)[i]);
    if (!v) return std::nullopt;
    *slots[i] = *v;
  }
  for (const auto& [name, value] : entry.items()) {
    if (name == "fit" || !value.is_array() || value.size() != 3) continue;
    Rgb rgb;
    for (std::size_t i = 0; i < 3; ++i) {
      auto v = component(value[i]);
      // One bad component refuses the whole entry, whereas values that are not three-element
      // arrays are merely skipped.
      if (!v) return std::nullopt;
      rgb[i] = *v;
    }
    c.colours[name] = rgb;
  }
  return c;
}

// within_px is not stored, so a calibration read back has its default there.
Json entry_json(const Calibration& c) {
  Json entry = Json::object();
  for (const auto& [name, rgb] : c.colours) entry[name] = Json::array({rgb[0], rgb[1], rgb[2]});
  // Same order as the slots in read_entry.
  entry["fit"] = Json::array({c.sx, c.sy, c.dx, c.dy});
  return entry;
}

std::string calibration_text(const Json& file) {
  std::string text = "{\n";
  bool first = true;
  for (const auto& [name, entry] : file.items()) {
    if (!first) text += ",\n";
    first = false;
    text += ' ';
    text += json::compact(Json(name));
    text += ": ";
    text += json::compact(entry);
  }
  return text + "\n}\n";
}

Result<void> write_calibration(const std::filesystem::path& path, std::string_view key,
                               const Calibration& calibration) {
  // Entries under other keys are carried over as loaded; only this key's is replaced.
  Json file = util::load_json_object(path);
  file[std::string(key)] = entry_json(calibration);
  return files::write_replacing(path, calibration_text(file));
}

}  // namespace layout
}  // namespace quarv
