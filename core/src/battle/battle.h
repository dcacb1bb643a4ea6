#pragma once
// Our side of a wild battle: our Pokemon's status box and HP bar, and the
// move list behind the battle menu's Fight button. Everything runs on the run
// thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/desktop.h"
#include "base/frame.h"
#include "base/re.h"
#include "base/rect.h"
#include "image/layout.h"
#include "run/shared_state.h"

namespace quarv {

struct RunContext;

namespace battle {

// Places of the battle screen, on the reference canvas.
inline constexpr RefRect MESSAGE_BOX{300, 885, 1750, 1020};  // the move list stands there too
inline constexpr RefRect OUR_BOX{1168, 685, 1680, 870};
inline constexpr RefRect OUR_HP_BAR{1353, 784, 1655, 806};
inline constexpr RefPoint FIGHT_BUTTON{480, 1070};
inline constexpr RefPoint PARK_POINT{1550, 960};  // where the pointer waits after a click

// ---- Our status box ----

// Reads name, level and HP from our box; a complete, sane reading replaces the
// shared Lead, anything less leaves it as it was.
void read_our_box(RunContext& ctx, const Frame& frame, const Layout& layout);
// The filled share of our HP bar, 0 to 1; none when the bar cannot be judged
// (no grey track around it, or something light over it).
std::optional<double> hp_bar_fill(const Frame& frame, const Layout& layout);
// current / max of the last "current/max" pair in the text with 0 < max and
// current <= max.
std::optional<double> hp_fraction_from_text(std::string_view text);
// The share of the rectangle's pixels in the grey of the HP bar's track.
double grey_share(const Frame& frame, PixelRect rect);

// ---- The move list ----

// PP left and maximum of one PP pair; a number that does not read is absent.
struct PpPair {
  std::optional<std::int64_t> left;
  std::optional<std::int64_t> max;

  bool operator==(const PpPair&) const = default;
};

// A name line of the move list and its x (a fraction of the list).
struct MoveName {
  std::string name;
  double x = 0;

  bool operator==(const MoveName&) const = default;
};

// The PP left of every PP pair in the text, letters O, o, I and l in short
// digit pieces read as the digits they stand for ("1O" is 10).
std::vector<std::int64_t> read_pp(std::string_view text);
// One match of reader::PP_RE as numbers.
PpPair parse_pp_pair(const Captures& match);
// The moves of a recognised move list (positions as fractions of the list),
// left to right, each with the PP of its own button.
std::vector<Move> parse_move_list(const std::vector<OcrLine>& lines);
// Over lines ordered by x: the upper-half lines that are move names, and the
// PP pairs of the lower-half lines, each in that order.
std::vector<MoveName> read_move_names(const std::vector<OcrLine>& ordered);
std::vector<PpPair> read_move_pp(const std::vector<OcrLine>& ordered);

// The text with its first character in lower case ("Threw" gives "threw").
std::string lowercase_first(std::string_view text);
// The lines' texts, in order; they point into the lines.
std::vector<std::string_view> line_texts(const std::vector<OcrLine>& lines);
// The lines' texts, in order, joined with one blank.
std::string joined_text(const std::vector<OcrLine>& lines);
// Whether a line reads exactly "back" (respectively "fight"), in any case.
bool has_back_line(const std::vector<OcrLine>& lines);
bool has_fight_line(const std::vector<OcrLine>& lines);

}  // namespace battle
}  // namespace quarv
