#pragma once
// Base64 (RFC 4648): the standard alphabet with "=" padding, and the URL-safe
// alphabet ("-" and "_") without padding.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quarv::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode_url(std::span<const std::uint8_t> bytes);

// Strict readers: only their own alphabet, padding exactly as its encoder
// writes it, no blanks, and no stray bits in the last character.
Result<std::vector<std::uint8_t>> decode(std::string_view text);
Result<std::vector<std::uint8_t>> decode_url(std::string_view text);

}  // namespace quarv::base64
