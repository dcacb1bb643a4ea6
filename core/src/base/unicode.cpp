/*
 * Decodes UTF-8 one character at a time and builds validation, case mapping, trimming and counting
 * on that single step. decode_at() judges the bytes, next() wraps it as a cursor, and the text
 * functions loop over next(), so they agree on where characters begin even in invalid text.
 * Properties and case mappings of characters outside ASCII come from sorted tables by binary
 * search, while ASCII is answered directly. Nothing here keeps state between calls.
 */
#include "base/unicode.h"

#include <algorithm>

#include "base/unicode_tables.h"

namespace quarv::unicode {
namespace {

constexpr char32_t CAPITAL_SIGMA = 0x03A3;
constexpr char32_t SMALL_SIGMA = 0x03C3;
constexpr char32_t FINAL_SIGMA = 0x03C2;

struct Decoded {
  char32_t c;
  std::size_t length;  // bytes used, at least 1
  bool valid;
};

// One step of UTF-8 decoding at `pos` (< text.size()). An invalid sequence
// stops at its first unexpected byte, so each maximal invalid subpart becomes
// one U+FFFD and the byte that broke it starts the next step.
Decoded decode_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length;
  // Only the second byte ever has a narrower range; that is enough to reject overlong forms,
  // surrogates and values above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  char32_t c;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;       // overlong
    if (lead == 0xED) high = 0x9F;      // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;       // overlong
    if (lead == 0xF4) high = 0x8F;      // above U+10FFFF
  } else {
    return {REPLACEMENT, 1, false};     // a stray continuation, C0, C1 or F5..FF
  }
  for (std::size_t i = 1; i < length; ++i) {
    // A sequence cut off by the end of the text uses up the bytes it had, so E2 82 at the end
    // gives one U+FFFD of length 2.
    if (pos + i >= text.size()) return {REPLACEMENT, i, false};
    const auto b = static_cast<unsigned char>(text[pos + i]);
    // The offending byte is not consumed. After E0 the byte 80 is below A0, so E0 gives one U+FFFD
    // and 80, read next as a stray, gives another.
    if (b < low || b > high) return {REPLACEMENT, i, false};
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    c = (c << 6) | (b & 0x3F);
    low = 0x80, high = 0xBF;
  }
  return {c, length, true};
}

template <class Table>
auto find_last_at_or_below(const Table& table, char32_t c) {
  // The entry with the greatest start not above c, or end().
  auto it = std::upper_bound(table.begin(), table.end(), c,
                             [](char32_t v, const auto& e) { return v < e.first; });
  // upper_bound finds the first entry starting above c, so the one before it is the candidate. It
  // may still end below c, which callers must check against its last.
  return it == table.begin() ? table.end() : it - 1;
}

bool in(std::span<const tables::Range> ranges, char32_t c) {
  auto it = find_last_at_or_below(ranges, c);
  return it != ranges.end() && c <= it->last;
}

// Appends the mapping of c, or c itself when no table has one. The special table is consulted
// first because its entries override the runs.
void append_mapped(std::string& out, char32_t c, std::span<const tables::SpecialCase> special,
                   std::span<const tables::CaseRun> runs) {
  auto s = std::lower_bound(special.begin(), special.end(), c,
                            [](const auto& e, char32_t v) { return e.code < v; });
  if (s != special.end() && s->code == c) {
    for (char32_t t : s->to)
      if (t != 0) append(out, t);
    return;
  }
  // The stride check leaves out codes between the steps: in a run from 0x100 with stride 2 and
  // delta 1, 0x102 becomes 0x103 but 0x101 stays.
  auto r = find_last_at_or_below(runs, c);
  if (r != runs.end() && c <= r->last && (c - r->first) % r->stride == 0)
    c = static_cast<char32_t>(static_cast<std::int32_t>(c) + r->delta);
  append(out, c);
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_cased(char32_t c) { return c < 0x80 ? is_ascii_letter(c) : in(tables::cased, c); }

bool is_case_ignorable(char32_t c) {
  if (c < 0x80) return c == '\'' || c == '.' || c == ':' || c == '^' || c == '`';
  return in(tables::case_ignorable, c);
}

// Final_Sigma, the forward half: no cased letter follows once case-ignorable
// characters are skipped.
bool no_cased_follows(std::string_view text, std::size_t pos) {
  // pos is a copy, so looking ahead doesn't move the caller's cursor. Reaching the end of the text
  // counts as nothing cased following.
  char32_t c;
  while (next(text, pos, c))
    if (!is_case_ignorable(c)) return !is_cased(c);
  return true;
}

}  // namespace

// Each successful call moves pos by at least one byte, which is what ends the loops built on it.
bool next(std::string_view text, std::size_t& pos, char32_t& c) {
  if (pos >= text.size()) return false;
  auto d = decode_at(text, pos);
  pos += d.length;
  c = d.c;
  return true;
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  // Every character takes at least one byte, so the byte count is an upper bound.
  out.reserve(text.size());
  char32_t c;
  for (std::size_t pos = 0; next(text, pos, c);) out.push_back(c);
  return out;
}

void append(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF have no UTF-8 form; replacing them keeps whatever is
  // appended valid.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = REPLACEMENT;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) append(out, c);
  return out;
}

bool is_valid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    auto d = decode_at(text, pos);
    // The flag is needed because a properly encoded U+FFFD in the text is valid, yet decodes to
    // the same value as a broken sequence.
    if (!d.valid) return false;
    pos += d.length;
  }
  return true;
}

std::string sanitize(std::string_view text) {
  if (is_valid(text)) return std::string(text);
  std::string out;
  // The result can outgrow the input, as U+FFFD takes three bytes and may stand for a single bad
  // one; the 8 is only headroom.
  out.reserve(text.size() + 8);
  char32_t c;
  for (std::size_t pos = 0; next(text, pos, c);) append(out, c);
  return out;
}

void append_upper(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
    return;
  }
  append_mapped(out, c, tables::special_upper, tables::upper_runs);
}

void append_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    return;
  }
  append_mapped(out, c, tables::special_lower, tables::lower_runs);
}

std::string to_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t c;
  for (std::size_t pos = 0; next(text, pos, c);) append_upper(out, c);
  return out;
}

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool after_cased = false;  // the last character that is not case-ignorable was cased
  char32_t c;
  for (std::size_t pos = 0; next(text, pos, c);) {
    // The choice of sigma depends on its neighbours, so it can't be left to append_lower(): "ΟΔΟΣ"
    // ends in ς, while a Σ standing alone becomes σ because nothing cased precedes it.
    if (c == CAPITAL_SIGMA) {
      append(out, after_cased && no_cased_follows(text, pos) ? FINAL_SIGMA : SMALL_SIGMA);
    } else {
      append_lower(out, c);
    }
    // Case-ignorable characters leave the flag as it was, so an apostrophe between a letter and a
    // sigma doesn't break the word.
    if (!is_case_ignorable(c)) after_cased = is_cased(c);
  }
  return out;
}

bool is_alphabetic(char32_t c) {
  return c < 0x80 ? is_ascii_letter(c) : in(tables::alphabetic, c);
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return in(tables::white_space, c);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return in(tables::numeric, c);
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  char32_t c;
  // pos follows at only after a white character, so it stays in front of the first one that isn't.
  for (std::size_t at = 0; next(text, at, c) && is_white_space(c);) pos = at;
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  // Read from the front, so the characters are those that next() sees.
  std::size_t end = 0;
  char32_t c;
  for (std::size_t pos = 0; next(text, pos, c);)
    if (!is_white_space(c)) end = pos;
  // end lies just past the last character that isn't white, or at 0 when there is none, which
  // gives an empty view.
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  char32_t c;
  for (std::size_t pos = 0; next(text, pos, c);) ++n;
  return n;
}

std::size_t byte_offset(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  char32_t c;
  // Running out of text ends the loop early with pos at the text's length.
  for (; n > 0 && next(text, pos, c); --n) {
  }
  return pos;
}

bool is_char_boundary(std::string_view text, std::size_t pos) {
  std::size_t at = 0;
  char32_t c;
  // Walks from the front until at reaches or passes pos. For "é" and pos 1 it jumps from 0 to 2,
  // so the answer is false; a pos beyond the end is never reached either.
  while (at < pos && next(text, at, c)) {
  }
  return at == pos;
}

}  // namespace quarv::unicode
