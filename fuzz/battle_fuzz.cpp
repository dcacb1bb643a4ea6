// The battle's text readers: an HP fraction is a share between 0 and 1; PP
// read are numbers that were in the text; the move list's moves are names of
// its upper half, each with a PP pair of its lower half or none.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "battle/battle.h"
#include "image/reader.h"
#include "check.h"

using namespace quarv;
using fuzz::check;

namespace {

bool has_lookalike(std::string_view text) { return text.find_first_of("OoIl") != std::string_view::npos; }

void check_hp_fraction(std::string_view text) {
  std::optional<double> fraction = battle::hp_fraction_from_text(text);
  if (!fraction) return;
  check(reader::FRACTION_RE.find(text));
  check(std::isfinite(*fraction) && *fraction >= 0 && *fraction <= 1);
}

void check_pp(std::string_view text) {
  std::vector<std::int64_t> left = battle::read_pp(text);
  for (std::int64_t pp : left) check(pp >= 0);
  if (has_lookalike(text)) return;
  // Without letters to take for digits the text is read as it stands.
  std::vector<std::int64_t> plain;
  for (const Captures& pair : reader::PP_RE.all_captures(text))
    if (std::optional<std::int64_t> pp = battle::parse_pp_pair(pair).left) plain.push_back(*pp);
  check(left == plain);
}

void check_move_list(const std::vector<OcrLine>& lines) {
  std::vector<battle::PpPair> pairs;
  std::vector<std::string_view> names;
  for (const OcrLine& line : lines) {
    if (line.y < 0.5) {
      names.push_back(unicode::trim(line.text));
      continue;
    }
    for (const Captures& match : reader::PP_RE.all_captures(line.text)) pairs.push_back(battle::parse_pp_pair(match));
  }
  std::vector<Move> moves = battle::parse_move_list(lines);
  check(moves.size() <= names.size());
  for (const Move& move : moves) {
    check(std::find(names.begin(), names.end(), move.name) != names.end());
    check(unicode::char_count(move.name) <= 22 && !reader::DIGIT_OR_MARK_RE.find(move.name));
    check(unicode::to_lower(move.name) != "back");
    if (!move.pp && !move.max) continue;
    battle::PpPair pair{move.pp, move.max};
    check(std::find(pairs.begin(), pairs.end(), pair) != pairs.end());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_hp_fraction(text);
  check_pp(text);
  check_move_list(fuzz::ocr_lines(text));
  return 0;
}
