// The enemy's info box: OCR of the whole box, with a retry and the name row
// when the species does not read, the reskin and gradient rows, and the pixel
// tests that tell whether a reskin line or a gradient tab is there at all.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"
#include "image/px.h"
#include "image/reader.h"
#include "run/run_context.h"
#include "vision/vision.h"

namespace quarv::vision {
namespace {

// Places on the reference canvas, besides those of vision.h.
constexpr RefRect NAME_ROW{385, 332, 690, 407};
// The reskin strip, before its rows are widened.
constexpr double RESKIN_STRIP_X0 = 480, RESKIN_STRIP_X1 = 862;
constexpr double RESKIN_STRIP_Y0 = 442, RESKIN_STRIP_Y1 = 483;
constexpr double RESKIN_STRIP_WIDENING = 8;
constexpr RefRect GRADIENT_FALLBACK{429, 536, 824, 546};
constexpr RefRect OWNED_AREA{495, 395, 565, 445};

// Pixel rules.
constexpr int OFF_BOX = 24;
constexpr double BOX_ROW_SHARE = 0.4;
constexpr double RESKIN_SEEN_SHARE = 0.005;
constexpr double TAB_LINE_SHARE = 0.6;
constexpr int FALLBACK_BRIGHT = 70;
constexpr double FALLBACK_FALSE_SHARE = 0.5;
constexpr double MARK_SHARE = 0.008;
constexpr double OWNED_SHARE = 0.01;

enum class Verdict { False, True, Unsure };

std::string_view verdict_text(Verdict v) {
  return v == Verdict::True ? "true" : v == Verdict::False ? "false" : "unsure";
}

bool known(const std::string& species) { return reader::is_known_species(species); }

// Steps 1 to 3: the box's OCR, again at factor 1 and then the name row while
// the species is not one the list knows.
Encounter read_name_and_texts(RunContext& ctx, const Frame& frame, const Layout& layout,
                              std::vector<std::string>& notes) {
  PixelRect box = layout.placed_rect(px::ENEMY_BOX);
  double factor = layout.scale < 1 ? 1 / layout.scale : 1.0;
  std::vector<OcrLine> lines = ocr_region(ctx, frame, box, factor);
  for (const OcrLine& line : lines) notes.push_back(line.text);
  Encounter reading = reader::parse_enemy_box(lines);

  if (!known(reading.species)) {
    Encounter retry = reader::parse_enemy_box(ocr_region(ctx, frame, box, 1.0));
    if (known(retry.species) || reading.species.empty()) reading.species = retry.species;
    if (reading.level.empty()) reading.level = retry.level;
  }
  if (!known(reading.species)) {
    std::string name = reader::clean_name(ocr_row(ctx, frame, layout, NAME_ROW, {"x2", "far"}));
    if (known(name) || reading.species.empty()) reading.species = name;
  }
  return reading;
}

// A row's text replaces what the box's OCR gave when it is at least as long.
void take_row_text(std::string& field, const std::string& row) {
  if (!row.empty() && unicode::char_count(row) >= unicode::char_count(field)) field = row;
}

// Text on the rows of the reskin strip that show the box's colour.
bool reskin_seen(const Frame& frame, const Layout& layout) {
  Rgb colour = px::box_colour(layout);
  std::int32_t top = std::max(layout::to_i32(layout.screen_y(RESKIN_STRIP_Y0)), 0);
  std::int32_t bottom = layout::to_i32(layout.screen_y(RESKIN_STRIP_Y1));
  std::int32_t pad = layout::to_i32(std::round(layout.calibration.sy * layout.scale * RESKIN_STRIP_WIDENING));
  std::int32_t x0 = layout::to_i32(layout.screen_x(RESKIN_STRIP_X0));
  std::int32_t x1 = layout::to_i32(layout.screen_x(RESKIN_STRIP_X1));
  auto off_box = [&](const std::uint8_t* p) { return !px::near(p, colour, OFF_BOX); };

  // Rows off the frame have no pixels: box rows of share 0, counted without
  // a walk, so that an absurd fit costs no more than the frame's height.
  std::int64_t start = std::int64_t(top) - pad, end = std::int64_t(bottom) + pad;
  std::int64_t height = frame.height;
  std::int64_t first = std::clamp<std::int64_t>(start, 0, height), last = std::clamp<std::int64_t>(end, 0, height);
  std::uint64_t rows = std::uint64_t(std::max<std::int64_t>(std::min<std::int64_t>(end, 0) - start, 0));
  double sum = 0;
  auto verdict = [&] { return rows > 0 && sum / double(rows) > RESKIN_SEEN_SHARE; };
  for (std::int64_t y = first; y < last; ++y) {
    auto row = std::int32_t(y);
    double share = px::share(frame, {x0, row, x1, row + 1}, off_box);
    if (share < BOX_ROW_SHARE) {
      ++rows;
      sum += share;
    } else if (rows > 0) {
      return verdict();
    }
  }
  rows += std::uint64_t(std::max<std::int64_t>(end - std::max(start, height), 0));
  return verdict();
}

std::vector<RefPoint> points(double x0, double y0, double dx, double dy, int n) {
  std::vector<RefPoint> list;
  for (int i = 0; i < n; ++i) list.push_back({x0 + dx * i, y0 + dy * i});
  return list;
}

// The framed tab around a gradient line: its dark bottom edge and one of its
// sides; without them, bright pixels below the box say there is no tab.
Verdict gradient_tab(const Frame& frame, const Layout& layout) {
  static const std::vector<RefPoint> line = points(444, 530, 9, 0, 40);
  static const std::vector<RefPoint> left = points(429, 494, 0, 4, 8);
  static const std::vector<RefPoint> right = points(824, 494, 0, 4, 8);
  if (px::line_share(layout, frame, line, true) >= TAB_LINE_SHARE &&
      std::max(px::line_share(layout, frame, left, false), px::line_share(layout, frame, right, false)) >=
          TAB_LINE_SHARE)
    return Verdict::True;
  auto bright = [](const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}) > FALLBACK_BRIGHT; };
  double share = px::share(frame, layout.placed_rect(GRADIENT_FALLBACK), bright);
  return share > FALLBACK_FALSE_SHARE ? Verdict::False : Verdict::Unsure;
}

void mark(Encounter& reading, const Frame& frame, const Layout& layout) {
  auto blue = [](const std::uint8_t* p) { return p[0] < 60 && p[1] < 60 && p[2] > 100; };
  auto yellow = [](const std::uint8_t* p) { return p[0] > 220 && p[1] > 200 && p[2] < 160; };
  auto red = [](const std::uint8_t* p) { return p[0] > 170 && p[1] < 90 && p[2] < 90; };
  PixelRect marks = layout.placed_rect(px::MARK_AREA);
  reading.shiny = px::share(frame, marks, blue) > MARK_SHARE;
  reading.tint = px::share(frame, marks, yellow) > MARK_SHARE;
  reading.owned = px::share(frame, layout.placed_rect(OWNED_AREA), red) > OWNED_SHARE;
}

}  // namespace

Encounter read_enemy_box(RunContext& ctx, const Frame& frame, const Layout& layout) {
  std::vector<std::string> notes;
  Encounter reading = read_name_and_texts(ctx, frame, layout, notes);

  if (ctx.platform.reads_variants) {
    std::string reskin = ocr_row(ctx, frame, layout, px::RESKIN_ROW, {"x2", "far"});
    notes.push_back(fmt::format("reskin row {}", reskin));
    take_row_text(reading.reskin, reskin);
    std::string gradient = ocr_row(ctx, frame, layout, px::GRADIENT_ROW, {"sat", "far"});
    notes.push_back(fmt::format("gradient row {}", gradient));
    take_row_text(reading.gradient, gradient);
  }

  // An unreadable line that is there shows as "?"; one that is not there is
  // dropped, whatever the OCR made of the empty row.
  // (A string rather than the literal: g++ 12 warns falsely on assigning one.)
  static const std::string unread = "?";
  bool seen = reskin_seen(frame, layout);
  Verdict tab = gradient_tab(frame, layout);
  notes.push_back(fmt::format("seen: reskin {}, gradient tab {}", seen, verdict_text(tab)));
  if (!seen)
    reading.reskin.clear();
  else if (reading.reskin.empty())
    reading.reskin = unread;
  if (tab == Verdict::False)
    reading.gradient.clear();
  else if (tab == Verdict::True && reading.gradient.empty())
    reading.gradient = unread;

  mark(reading, frame, layout);
  ctx.box_notes = text::join(notes, ", ");
  return reading;
}

}  // namespace quarv::vision
