#pragma once
// Pictures in and out of the program: PNG and JPEG encoding of a Frame,
// decoding of PNG, JPEG and BMP files into a Frame, and the one Lanczos3
// resize that every caller shares.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/frame.h"
#include "base/result.h"

namespace quarv {
struct Layout;
}

namespace quarv::picture {

// An 8-bit RGBA picture, row after row with no gap: pixel (x, y) starts at
// byte (y * width + x) * 4. Whether its colours are premultiplied by alpha is
// its maker's to say; PNG files hold straight (not premultiplied) alpha.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The largest picture the decoders accept, in pixels (768 MiB as RGB), so a
// file that claims a huge size gives an error instead of exhausting memory.
constexpr std::uint64_t MAX_PIXELS = std::uint64_t(1) << 28;

// Whether the frame has pixels and its buffer holds exactly width x height x 3
// bytes; the encoders and the resize leave any other frame alone.
bool is_whole(const Frame& frame);

// Whether a picture of that size may be made: an error for a side of 0 or
// more than MAX_PIXELS pixels in all.
Result<void> check_size(std::uint64_t width, std::uint64_t height);
// A black frame of that size; the errors of check_size, or "out of memory".
Result<Frame> make_frame(std::uint64_t width, std::uint64_t height);

// PNG file bytes: truecolour, 8 bits, not interlaced; decodes to exactly the
// frame's pixels. Empty for a frame that is not whole or when libpng fails.
std::vector<std::uint8_t> encode_png(const Frame& frame);
// The same with alpha (straight, as PNG holds it): truecolour with alpha, 8
// bits. Empty for a picture without pixels or whose buffer does not hold
// exactly width x height x 4 bytes.
std::vector<std::uint8_t> encode_png_rgba(const RgbaImage& image);

// Baseline JFIF bytes: YCbCr without subsampling, the standard's example
// quantisation tables scaled to `quality` (1 to 100, clamped) and its Huffman
// tables. Empty for a frame that is not whole, a side over 65,535 pixels, or
// any libjpeg error (so over 65,500 pixels too, libjpeg's own limit): never a
// partial picture.
std::vector<std::uint8_t> encode_jpeg(const Frame& frame, int quality);

// Decodes PNG, JPEG or BMP file bytes, told apart by their signature, into
// 8-bit RGB: alpha is dropped, grey and palettes are expanded, 16-bit samples
// are scaled to 8 bits. The frame is made only once the bytes could hold the
// size their header claims, so a small file cannot ask for a huge one.
Result<Frame> decode(std::span<const std::uint8_t> bytes);
Result<Frame> decode_png(std::span<const std::uint8_t> bytes);
// PNG into 8-bit RGBA with straight alpha, converted as decode_png does, with
// alpha kept (transparency chunks included) or 255 when the file has none.
Result<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> bytes);
Result<Frame> decode_jpeg(std::span<const std::uint8_t> bytes);
// Uncompressed BMP of 1, 4, 8, 16, 24 or 32 bits (bit fields included),
// bottom-up or top-down.
Result<Frame> decode_bmp(std::span<const std::uint8_t> bytes);

// Reads and decodes a picture file; errors read "<path>: <reason>".
Result<Frame> load_file(const std::filesystem::path& path);

// Lanczos3 resampling to width x height: separable, radius 3 (stretched by the
// scale when shrinking), edges clamped, results rounded. An empty frame when
// either target side is 0 or the frame is not whole.
Frame resize_lanczos3(const Frame& frame, std::uint32_t width, std::uint32_t height);
// The frame as it is, or, when it is wider than `width`, resized to that
// width with its height in proportion (rounded down, at least 1).
Frame shrink_to_width(const Frame& frame, std::uint32_t width);

// A copy of the frame with the reference layout drawn on it: the boxes the
// screen reading uses in magenta, the click spots circled in green, so that a
// person sees at once whether they sit on the game's controls.
Frame draw_layout(const Frame& frame, const Layout& layout);
// A size x size magenta square at (x, y) (even sizes reach one pixel further
// right and down); the parts off the frame are skipped.
void draw_dot(Frame& frame, std::int64_t x, std::int64_t y, int size);

}  // namespace quarv::picture
