#pragma once
// UTF-8 text by Unicode scalar values: decoding, case mapping, properties,
// trimming and counting. Invalid UTF-8 decodes as U+FFFD and never throws.
#include <cstddef>
#include <string>
#include <string_view>

namespace quarv::unicode {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes the scalar value starting at byte `pos` and moves `pos` past it.
// An invalid or cut sequence gives U+FFFD for its maximal invalid part.
// Answers false at the end of the text.
bool next(std::string_view text, std::size_t& pos, char32_t& c);

std::u32string decode(std::string_view text);
void append(std::string& out, char32_t c);
std::string encode(std::u32string_view chars);

bool is_valid(std::string_view text);
// The text with every invalid sequence replaced by U+FFFD.
std::string sanitize(std::string_view text);

// Full case mappings (SpecialCasing's unconditional ones included, so "ß"
// upper-cases to "SS"); a capital sigma lower-cases to the final form at the
// end of a word, as text case conversion does.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);
void append_upper(std::string& out, char32_t c);
void append_lower(std::string& out, char32_t c);

bool is_alphabetic(char32_t c);   // the Alphabetic property
bool is_white_space(char32_t c);  // the White_Space property
bool is_numeric(char32_t c);      // general categories Nd, Nl and No
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

std::size_t char_count(std::string_view text);
// Byte offset of character `n` (the text's length when it has fewer).
std::size_t byte_offset(std::string_view text, std::size_t n);
// The first `n` characters.
inline std::string_view take_chars(std::string_view text, std::size_t n) {
  return text.substr(0, byte_offset(text, n));
}
// Whether `pos` falls on the start of a character as next() reads the text
// (or on its end).
bool is_char_boundary(std::string_view text, std::size_t pos);

}  // namespace quarv::unicode
