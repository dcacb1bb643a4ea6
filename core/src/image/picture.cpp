#include "image/picture.h"

#include <algorithm>
#include <new>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "base/files.h"

namespace quarv::picture {
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view signature) {
  return bytes.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes.begin(),
                    [](char s, std::uint8_t b) { return std::uint8_t(s) == b; });
}

// A file a picture may come from: a regular one, far below the size of any
// picture that decodes within MAX_PIXELS (a device or a pipe has no end to
// read to).
Result<void> check_file_size(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail(ec.message());
  if (size > (std::uintmax_t(1) << 32)) return fail("the file is too large for a picture");
  return {};
}

}  // namespace

bool is_whole(const Frame& frame) {
  if (frame.empty()) return false;
  // Divided rather than multiplied, so no product of the sides can overflow.
  std::size_t row = std::size_t(frame.width) * 3;
  return frame.pixels.size() % row == 0 && frame.pixels.size() / row == frame.height;
}

Result<void> check_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return fail(fmt::format("the picture has no pixels ({} x {})", width, height));
  if (width > MAX_PIXELS || height > MAX_PIXELS || width * height > MAX_PIXELS)
    return fail(fmt::format("the picture is too large ({} x {} pixels)", width, height));
  return {};
}

Result<Frame> make_frame(std::uint64_t width, std::uint64_t height) {
  if (auto checked = check_size(width, height); !checked) return fail(checked.error());
  try {
    return Frame(std::uint32_t(width), std::uint32_t(height));
  } catch (const std::bad_alloc&) {
    return fail(fmt::format("out of memory for a {} x {} picture", width, height));
  }
}

Result<Frame> decode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail("not a picture: there are no bytes");
  // The decoders' own allocations may fail too; the caller goes on either way.
  try {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return decode_png(bytes);
    if (starts_with(bytes, "\xFF\xD8\xFF")) return decode_jpeg(bytes);
    if (starts_with(bytes, "BM")) return decode_bmp(bytes);
  } catch (const std::bad_alloc&) {
    return fail("out of memory for the picture");
  }
  return fail("not a picture: the bytes are not PNG, JPEG or BMP");
}

Result<Frame> load_file(const std::filesystem::path& path) {
  std::string shown = files::utf8(path);
  if (auto checked = check_file_size(path); !checked) return fail(shown + ": " + checked.error());
  auto data = files::read(path);
  if (!data) return fail(shown + ": " + std::string(files::reason(data.error())));
  auto frame = decode({reinterpret_cast<const std::uint8_t*>(data->data()), data->size()});
  if (!frame) return fail(shown + ": " + frame.error());
  return frame;
}

}  // namespace quarv::picture
