/*
 * Pads, joins, splits and parses UTF-8 text. Padding and splitting go through the unicode decoder,
 * so "é" counts as one character although it takes two bytes.
 */
#include "base/text.h"

#include <charconv>

#include "base/unicode.h"

namespace quarv::text {

std::string pad_right(std::string_view value, std::size_t width) {
  std::string out(value);
  std::size_t n = unicode::char_count(value);
  // The test also guards the unsigned subtraction: a value already wide enough is returned whole,
  // never cut.
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string pad_left(std::string_view value, std::size_t width) {
  std::size_t n = unicode::char_count(value);
  std::string out(n < width ? width - n : 0, ' ');
  out += value;
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::vector<std::string> split_white(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t pos = 0, start = 0;
  char32_t c;
  bool in_part = false;
  while (true) {
    std::size_t at = pos;
    bool more = unicode::next(text, pos, c);
    // The end of the text counts as white space, so the last part is flushed by the same test as
    // the others.
    bool white = !more || unicode::is_white_space(c);
    if (white && in_part) parts.emplace_back(text.substr(start, at - start));
    if (!white && !in_part) start = at;
    in_part = !white;
    if (!more) return parts;
  }
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
  std::int64_t v = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, v);
  // from_chars stops at the first character it can't use, so "12x" is caught by stop != end.
  if (ec != std::errc() || stop != end || text.empty()) return std::nullopt;
  return v;
}

}  // namespace quarv::text
