/*
 * Turns bytes into Base64 text and back through one encoder and one decoder, which take the
 * alphabet and the padding rule as parameters. The four public functions only choose that pair, so
 * a text must be read by the partner of its writer. Empty input gives empty output both ways.
 */
#include "base/base64.h"

#include <array>

namespace quarv::base64 {
namespace {

constexpr std::string_view STANDARD = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view URL_SAFE = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode_with(std::span<const std::uint8_t> bytes, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = std::uint32_t(bytes[i]) << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 63];
  }
  // One or two bytes are left, filled up with zero bits: the single byte 77 gives "TQ", then "=="
  // if padded.
  if (std::size_t rest = bytes.size() - i) {
    std::uint32_t v = std::uint32_t(bytes[i]) << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) out += alphabet[(v >> 6) & 63];
    if (pad) out.append(3 - rest, '=');
  }
  return out;
}

Result<std::vector<std::uint8_t>> decode_with(std::string_view text, std::string_view alphabet, bool pad) {
  std::array<int, 256> value;
  value.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) value[std::uint8_t(alphabet[i])] = int(i);

  if (pad) {
    if (text.size() % 4 != 0) return fail("not Base64: the length is not a multiple of 4");
    // At most two "=" come off; one left elsewhere fails the alphabet lookup below.
    if (text.ends_with("==")) text.remove_suffix(2);
    else if (text.ends_with("=")) text.remove_suffix(1);
  }
  // A lone last character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return fail("not Base64: the length is wrong");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = value[std::uint8_t(c)];
    if (v < 0) return fail("not Base64: a character outside its alphabet");
    bits = bits << 6 | std::uint32_t(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(std::uint8_t(bits >> count));
      // Only the bits not yet written stay, at most 6, so the next shift cannot overflow.
      bits &= (1u << count) - 1;
    }
  }
  // Leftover bits must be zero, as the encoder leaves them: "TQ==" passes, while "TR==" would give
  // the same byte and is refused.
  if (bits != 0) return fail("not Base64: stray bits at the end");
  return out;
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) { return encode_with(bytes, STANDARD, true); }
std::string encode_url(std::span<const std::uint8_t> bytes) { return encode_with(bytes, URL_SAFE, false); }

Result<std::vector<std::uint8_t>> decode(std::string_view text) { return decode_with(text, STANDARD, true); }
Result<std::vector<std::uint8_t>> decode_url(std::string_view text) { return decode_with(text, URL_SAFE, false); }

}  // namespace quarv::base64
