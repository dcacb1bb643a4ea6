// A small BMP reader: the uncompressed layouts that screenshot tools and
// paint programs write. Compressed files (RLE, embedded JPEG or PNG) are
// refused with a clear message.
#include <bit>
#include <string>

#include <fmt/format.h>

#include "image/picture.h"

namespace quarv::picture {
namespace {

// Little-endian reads with no bounds check of their own: callers first make sure that the bytes
// from `at` on are there.
std::uint32_t u16(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return u16(b, at) | std::uint32_t(u16(b, at + 2)) << 16;
}

constexpr std::uint32_t BI_RGB = 0, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

// One colour channel held in a bit mask, scaled to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;

  // A zero mask leaves max at 0, which makes the call operator return 0 instead of dividing by it;
  // shifting by countr_zero(0), which is 32, would be undefined.
  explicit Channel(std::uint32_t m) : mask(m) {
    if (!m) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  std::uint8_t operator()(std::uint32_t value) const {
    if (!max) return 0;
    // Adding max / 2 rounds to nearest. With mask 0x03E0, max is 31, and a field of 16 gives (4080
    // + 15) / 31 = 132. The product is 64-bit because a wide mask times 255 would overflow 32
    // bits.
    return std::uint8_t((std::uint64_t((value & mask) >> shift) * 255 + max / 2) / max);
  }
};

struct Bmp {
  std::uint32_t pixel_offset = 0;
  std::uint32_t header_size = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative for top-down rows
  std::uint32_t bits = 0;
  std::uint32_t compression = BI_RGB;
  // Red, green, blue; read_row uses them at 16 and 32 bits only.
  std::uint32_t masks[3] = {0, 0, 0};
  std::vector<std::uint8_t> palette;  // RGB triples
};

Error broken(std::string why) { return fail("broken BMP picture: " + why); }

Result<Bmp> read_header(std::span<const std::uint8_t> b) {
  // 26 bytes are the 14-byte file header plus the 12-byte core header, so every read up to the end
  // of the core branch is in range.
  if (b.size() < 26) return broken("the file is cut short");
  Bmp bmp;
  bmp.pixel_offset = u32(b, 10);
  bmp.header_size = u32(b, 14);
  std::size_t info = 14;
  if (bmp.header_size == 12) {  // the old OS/2 core header
    bmp.width = u16(b, info + 4);
    bmp.height = std::int16_t(u16(b, info + 6));
    bmp.bits = u16(b, info + 10);
  } else {
    if (bmp.header_size < 40 || b.size() < info + 40) return broken("the header is cut short");
    bmp.width = std::int32_t(u32(b, info + 4));
    bmp.height = std::int32_t(u32(b, info + 8));
    bmp.bits = u16(b, info + 14);
    bmp.compression = u32(b, info + 16);
  }
  if (bmp.compression == BI_BITFIELDS || bmp.compression == BI_ALPHABITFIELDS) {
    // The masks follow a plain info header, or sit inside a longer one.
    if (b.size() < info + 40 + 12) return broken("the header is cut short");
    // Both placements put the masks at byte 54. An alpha mask is not read, so alpha is dropped.
    for (int i = 0; i < 3; ++i) bmp.masks[i] = u32(b, info + 40 + 4 * i);
  } else if (bmp.compression != BI_RGB) {
    return fail(fmt::format("unsupported BMP picture: compressed (method {})", bmp.compression));
  } else if (bmp.bits == 16) {
    bmp.masks[0] = 0x7C00, bmp.masks[1] = 0x03E0, bmp.masks[2] = 0x001F;
  } else if (bmp.bits == 32) {
    bmp.masks[0] = 0xFF0000, bmp.masks[1] = 0x00FF00, bmp.masks[2] = 0x0000FF;
  }
  return bmp;
}

Result<void> read_palette(std::span<const std::uint8_t> b, Bmp& bmp) {
  bool core = bmp.header_size == 12;
  std::size_t entry = core ? 3 : 4;
  std::size_t count = std::size_t(1) << bmp.bits;
  // A stored count of 0 means the full 2^bits entries, and a larger one is cut to that: at 8 bits,
  // 0 gives 256 and 16 gives 16.
  if (!core && b.size() >= 50 && u32(b, 46) != 0) count = std::min<std::size_t>(u32(b, 46), count);
  std::size_t at = 14 + std::size_t(bmp.header_size);
  // The offset is tested first so that the subtraction cannot wrap.
  if (at > b.size() || (b.size() - at) / entry < count) return broken("the palette is cut short");
  for (std::size_t i = 0; i < count; ++i, at += entry) {
    // Entries are stored blue first, so the bytes are turned round here.
    bmp.palette.insert(bmp.palette.end(), {b[at + 2], b[at + 1], b[at]});
  }
  return {};
}

// Writes the pixels of one stored row into the frame's row `out`.
void read_row(const Bmp& bmp, const std::uint8_t* row, std::uint8_t* out, std::uint32_t width) {
  if (bmp.bits <= 8) {
    std::size_t colours = bmp.palette.size() / 3;
    int per_byte = 8 / int(bmp.bits);
    std::uint32_t mask = (1u << bmp.bits) - 1;
    for (std::uint32_t x = 0; x < width; ++x, out += 3) {
      // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
      int shift = int(bmp.bits) * (per_byte - 1 - int(x % per_byte));
      std::size_t index = (row[x / per_byte] >> shift) & mask;
      if (index < colours) std::copy_n(&bmp.palette[index * 3], 3, out);  // else left black
    }
  } else if (bmp.bits == 24) {
    for (std::uint32_t x = 0; x < width; ++x, row += 3, out += 3) {
      out[0] = row[2], out[1] = row[1], out[2] = row[0];
    }
  } else {
    Channel r(bmp.masks[0]), g(bmp.masks[1]), b(bmp.masks[2]);
    std::size_t step = bmp.bits / 8;
    for (std::uint32_t x = 0; x < width; ++x, row += step, out += 3) {
      std::uint32_t v = row[0] | row[1] << 8;
      // At 16 bits the row may end after these two bytes, so the upper two are read only for
      // 4-byte pixels.
      if (step == 4) v |= std::uint32_t(row[2]) << 16 | std::uint32_t(row[3]) << 24;
      out[0] = r(v), out[1] = g(v), out[2] = b(v);
    }
  }
}

}  // namespace

Result<Frame> decode_bmp(std::span<const std::uint8_t> bytes) {
  auto bmp = read_header(bytes);
  if (!bmp) return fail(bmp.error());
  // Depths are settled before use: read_palette shifts by the depth and read_row divides by it.
  switch (bmp->bits) {
    case 1: case 4: case 8: {
      if (auto ok = read_palette(bytes, *bmp); !ok) return fail(ok.error());
      break;
    }
    case 16: case 24: case 32: break;
    default: return fail(fmt::format("unsupported BMP picture: {} bits per pixel", bmp->bits));
  }
  bool top_down = bmp->height < 0;
  // A negative width becomes 0, which check_size refuses.
  std::uint64_t width = std::uint64_t(std::max<std::int64_t>(bmp->width, 0));
  // The height is held in 64 bits, so even -2^31 can be negated.
  std::uint64_t height = std::uint64_t(top_down ? -bmp->height : bmp->height);
  if (auto checked = check_size(width, height); !checked) return fail("unsupported BMP picture: " + checked.error());
  // The rows are stored whole: check that they are there before making the frame.
  std::size_t stride = (std::size_t(width) * bmp->bits + 31) / 32 * 4;
  std::size_t at = bmp->pixel_offset;
  // check_size has ruled out a width of 0, so stride is at least 4 here. Rows are padded to 4
  // bytes: 5 pixels at 24 bits take 15 bytes and a stride of 16. The last row needs its padding
  // too.
  if (at > bytes.size() || (bytes.size() - at) / stride < height) return broken("the pixels are cut short");
  auto frame = make_frame(width, height);
  if (!frame) return fail("unsupported BMP picture: " + frame.error());
  for (std::uint32_t y = 0; y < frame->height; ++y) {
    // Bottom-up files store the lowest row first: with 3 rows, y = 0 reads stored row 2.
    std::uint32_t row = top_down ? y : frame->height - 1 - y;
    read_row(*bmp, bytes.data() + at + std::size_t(row) * stride, frame->at(0, y), frame->width);
  }
  return frame;
}

}  // namespace quarv::picture
