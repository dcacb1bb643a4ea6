/*
 * Turns a picture file into a Frame, picking the decoder by the leading bytes and never by the
 * file's name. load_file reads the whole file, hands it to decode and puts the path in front of
 * either one's error. make_frame refuses impossible sizes before it builds a Frame.
 */
#include "picture.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "files.h"

namespace quarv::picture {
namespace {

// The cast matters where char is signed: there 0x89 would be negative and never equal the byte
// 137. Input shorter than the signature is no match.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view signature) {
  return bytes.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes.begin(),
                    [](char s, std::uint8_t b) { return std::uint8_t(s) == b; });
}

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail(ec.message());
  // Far beyond any picture that decodes within MAX_PIXELS.
  if (size > (std::uintmax_t(1) << 32)) return fail("the file is too large for a picture");
  std::vector<std::uint8_t> bytes(size);
  std::ifstream in(path, std::ios::binary);
  // A file that shrank after its size was taken fails here. An empty file passes and is refused by
  // decode.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
    return fail("could not read the file");
  return bytes;
}

}  // namespace

bool is_whole(const Frame& frame) {
  if (frame.empty()) return false;
  // Divided rather than multiplied, so no product of the sides can overflow.
  std::size_t row = std::size_t(frame.width) * 3;
  // A 4 x 2 frame has rows of 12 bytes, so 24 bytes pass (24 / 12 = 2) and 25 fail on the
  // remainder.
  return frame.pixels.size() % row == 0 && frame.pixels.size() / row == frame.height;
}

Result<Frame> make_frame(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return fail(fmt::format("the picture has no pixels ({} x {})", width, height));
  // The sides are tested before their product: 2^32 by 2^32 would wrap to 0 in 64 bits and pass as
  // small.
  if (width > MAX_PIXELS || height > MAX_PIXELS || width * height > MAX_PIXELS)
    return fail(fmt::format("the picture is too large ({} x {} pixels)", width, height));
  return Frame(std::uint32_t(width), std::uint32_t(height));
}

Result<Frame> decode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail("not a picture: there are no bytes");
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return decode_png(bytes);
  if (starts_with(bytes, "\xFF\xD8\xFF")) return decode_jpeg(bytes);
  if (starts_with(bytes, "BM")) return decode_bmp(bytes);
  return fail("not a picture: the bytes are not PNG, JPEG or BMP");
}

Result<Frame> load_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return fail(files::utf8(path) + ": " + bytes.error());
  auto frame = decode(*bytes);
  if (!frame) return fail(files::utf8(path) + ": " + frame.error());
  return frame;
}

}  // namespace quarv::picture
