// The move list's text: move names, PP pairs and the moves they make, and the
// small text tests the fight menu and the website battle share.
#include <algorithm>
#include <compare>

#include "base/text.h"
#include "base/unicode.h"
#include "battle/battle.h"
#include "image/layout.h"
#include "image/reader.h"

namespace quarv::battle {
namespace {

// A move name is at most this many characters long.
constexpr std::size_t LONGEST_NAME = 22;

// A short piece of digits and the letters OCR takes them for, with a letter in it.
bool misread_digits(std::string_view piece) {
  // "1O" and "l5" pass. "15" has no letter, "O" is too short, and "1O/15" fails on both length and
  // slash. The length limit keeps longer words made of these letters from turning into numbers.
  if (piece.size() < 2 || piece.size() > 3) return false;
  bool letter = false;
  for (char c : piece) {
    bool lookalike = c == 'O' || c == 'o' || c == 'I' || c == 'l';
    if (!lookalike && (c < '0' || c > '9')) return false;
    letter = letter || lookalike;
  }
  return letter;
}

// Each character is replaced in place, so "1O" becomes "10" and the length stays the same.
std::string as_digits(std::string_view piece) {
  std::string out(piece);
  for (char& c : out) {
    if (c == 'O' || c == 'o') c = '0';
    if (c == 'I' || c == 'l') c = '1';
  }
  return out;
}

// Positions in this file are fractions of the list's size, not screen units as in the fight menu's
// pp_of. A line at exactly 0.5 belongs to the lower half, where the PP is looked for.
bool upper_half(const OcrLine& line) { return line.y < 0.5; }

// Which of the four buttons a position on the list is over.
std::int32_t button_of(double x) { return layout::to_i32(x * 4); }

// `word` must already be lower case, since just the line's text is lowered.
bool reads_exactly(const std::vector<OcrLine>& lines, std::string_view word) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const OcrLine& line) { return unicode::to_lower(line.text) == word; });
}

}  // namespace

std::vector<std::int64_t> read_pp(std::string_view text) {
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    // Splitting at each single blank keeps empty pieces, so joining them again restores the
    // spacing: "1O / 15" becomes "10 / 15" before the pattern runs.
    std::size_t blank = text.find(' ', start);
    std::string_view piece = text.substr(start, blank == std::string_view::npos ? blank : blank - start);
    pieces.push_back(misread_digits(piece) ? as_digits(piece) : std::string(piece));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  std::vector<std::int64_t> left;
  for (const Captures& pair : reader::PP_RE.all_captures(text::join(pieces, " ")))
    if (std::optional<std::int64_t> pp = text::parse_i64(pair[1])) left.push_back(*pp);
  return left;
}

// A side that does not parse stays empty but the pair is kept, so the number of pairs still
// matches the number of names.
PpPair parse_pp_pair(const Captures& match) { return {text::parse_i64(match[1]), text::parse_i64(match[2])}; }

// The names come out in the order of `ordered`; parse_move_list relies on that and passes the
// lines sorted by x. The length limit counts characters, not bytes, so accented letters don't use
// it up faster.
std::vector<MoveName> read_move_names(const std::vector<OcrLine>& ordered) {
  std::vector<MoveName> names;
  for (const OcrLine& line : ordered) {
    std::string_view text = unicode::trim(line.text);
    if (!upper_half(line) || !reader::TWO_LETTERS_RE.find(text) || reader::DIGIT_OR_MARK_RE.find(text) ||
        unicode::char_count(text) > LONGEST_NAME || unicode::to_lower(text) == "back")
      continue;
    names.push_back({std::string(text), line.x});
  }
  return names;
}

std::vector<PpPair> read_move_pp(const std::vector<OcrLine>& ordered) {
  std::vector<PpPair> pairs;
  for (const OcrLine& line : ordered) {
    if (upper_half(line)) continue;
    for (const Captures& match : reader::PP_RE.all_captures(line.text)) pairs.push_back(parse_pp_pair(match));
  }
  return pairs;
}

std::vector<Move> parse_move_list(const std::vector<OcrLine>& lines) {
  // A copy is sorted because the slots below need the lines in their original order.
  std::vector<OcrLine> ordered = lines;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const OcrLine& a, const OcrLine& b) { return std::strong_order(a.x, b.x) < 0; });
  std::vector<MoveName> names = read_move_names(ordered);
  std::vector<PpPair> pairs = read_move_pp(ordered);

  // When some PP did not read, each name takes the first pair under its own
  // button, in the order the lines were recognised.
  struct Slot {
    std::int32_t button;
    PpPair pair;
  };
  std::vector<Slot> slots;
  for (const OcrLine& line : lines)
    if (!upper_half(line))
      if (std::optional<Captures> match = reader::PP_RE.captures(line.text))
        slots.push_back({button_of(line.x), parse_pp_pair(*match)});

  std::vector<Move> moves;
  for (std::size_t i = 0; i < names.size(); ++i) {
    PpPair pair;
    // Equal counts pair up by index. With four names and three pairs, the third PP unread, the
    // index would give the third name the fourth's PP; matching by button leaves the third without
    // PP instead.
    if (pairs.size() == names.size()) {
      pair = pairs[i];
    } else {
      auto own = std::find_if(slots.begin(), slots.end(),
                              [&](const Slot& s) { return s.button == button_of(names[i].x); });
      // A name with no slot keeps the default pair and still enters the list.
      if (own != slots.end()) pair = own->pair;
    }
    moves.push_back({pair.left, pair.max, names[i].name});
  }
  return moves;
}

std::string lowercase_first(std::string_view text) {
  std::size_t pos = 0;
  char32_t first = 0;
  // Reads a whole character, not a byte, so an accented first letter is lowered properly. "Fire
  // Blast" becomes "fire Blast"; empty text comes back unchanged.
  if (!unicode::next(text, pos, first)) return std::string(text);
  std::string out;
  unicode::append_lower(out, first);
  out.append(text.substr(pos));
  return out;
}

// The views point into the strings of `lines`, which must outlive the result; don't pass a
// temporary and keep what is returned.
std::vector<std::string_view> line_texts(const std::vector<OcrLine>& lines) {
  std::vector<std::string_view> texts;
  for (const OcrLine& line : lines) texts.push_back(line.text);
  return texts;
}

// The single blank keeps words of neighbouring lines apart while letting a pattern match across
// them, as read_our_box does for level and HP. No lines give an empty string.
std::string joined_text(const std::vector<OcrLine>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += ' ';
    out += lines[i].text;
  }
  return out;
}

// The whole line must be the word: "Back" counts, "Go back" does not.
bool has_back_line(const std::vector<OcrLine>& lines) { return reads_exactly(lines, "back"); }
bool has_fight_line(const std::vector<OcrLine>& lines) { return reads_exactly(lines, "fight"); }

}  // namespace quarv::battle
