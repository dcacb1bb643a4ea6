#pragma once
// Text helpers beside fmt. Widths here count characters (Unicode scalar
// values), where fmt would count display width.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarv::text {

// `value` followed by blanks up to `width` characters ("{:<4}").
std::string pad_right(std::string_view value, std::size_t width);
// Blanks, then `value`, up to `width` characters ("{:>4}").
std::string pad_left(std::string_view value, std::size_t width);

std::string join(const std::vector<std::string>& parts, std::string_view separator);

// Splits on runs of Unicode white space; no empty parts.
std::vector<std::string> split_white(std::string_view text);

// The whole text as a decimal integer of the signed 64-bit range (digits, a
// minus sign before them allowed); none for anything else, a number out of
// range included.
std::optional<std::int64_t> parse_i64(std::string_view text);

}  // namespace quarv::text
