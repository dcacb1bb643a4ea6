/*
 * Holds the picture encoders, decoders, resizer and layout drawing to outside references. What the
 * encoders write is read back by stb_image as well as by picture::decode, so a mistake shared by
 * both sides of our own code still shows. In the other direction, PNG and BMP files are put
 * together byte by byte and JPEGs come from stb's writer. noisy and blocks also feed the pinned
 * resize hashes, so changing either formula changes the expected values. Refusals are tested with
 * cut, altered and oversized files, including how much memory decoding asks for.
 */
#include "image/picture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <string>

// stb_image is the independent decoder: ours is libpng and libjpeg.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "base/files.h"
#include "image/layout.h"
#include "support/scene_painter.h"
#include "support/temp_dir.h"

namespace quarv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Busy pixels, so every PNG filter and every JPEG block has work.
Frame noisy(std::uint32_t w, std::uint32_t h) {
  Frame f(w, h);
  // The result is cut to its low 8 bits. Pixel (1, 0) gets 73, 110 and 147; pixel (1, 1) starts
  // with 224 ^ 1 = 225.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) f.at(x, y)[c] = std::uint8_t((x * 73 + y * 151 + c * 37) ^ (x * y));
  return f;
}

// Gradients, which JPEG keeps close.
Frame smooth(std::uint32_t w, std::uint32_t h) {
  Frame f(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Red follows x and green follows y, both by whole-number division: with w 16 the last
      // column's red is 255 * 15 / 16 = 239, not 255.
      auto* p = f.at(x, y);
      p[0] = std::uint8_t(255 * x / w), p[1] = std::uint8_t(255 * y / h), p[2] = std::uint8_t((p[0] + p[1]) / 2);
    }
  return f;
}

// The final 3 asks stb for RGB whatever the file holds. A file it cannot read gives an empty
// frame, which the callers' size checks catch.
Frame stb_decode(const Bytes& bytes) {
  int w = 0, h = 0, n = 0;
  unsigned char* p = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 3);
  if (!p) return Frame();
  Frame f{std::uint32_t(w), std::uint32_t(h)};
  // Both buffers hold w * h * 3 bytes without row padding, so one copy does. The buffer p is stb's
  // and may be freed only after it.
  std::memcpy(f.pixels.data(), p, f.pixels.size());
  stbi_image_free(p);
  return f;
}

// The mean difference per colour byte. b must hold at least as many bytes as a. An empty a gives 0
// / 0, a NaN, which fails an EXPECT_LT.
double mean_error(const Frame& a, const Frame& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
  return sum / double(a.pixels.size());
}

// The largest distance of a colour byte from value. An empty frame gives 0, which would pass, so
// the callers check the width first.
int max_error(const Frame& f, std::uint8_t value) {
  int worst = 0;
  for (auto p : f.pixels) worst = std::max(worst, std::abs(int(p) - value));
  return worst;
}

struct Size {
  std::uint32_t w, h;
};
// 333 and 17 are no multiples of 8, so JPEG's 8 x 8 blocks run over the right and bottom edges;
// 2560 x 1440 fills its blocks exactly.
const Size SIZES[] = {{1, 1}, {3, 2}, {333, 17}, {2560, 1440}};

TEST(Picture, PngDecodesToExactlyTheFrame) {
  std::vector<Frame> frames;
  for (auto [w, h] : SIZES) frames.push_back(noisy(w, h));
  // A screenshot: flat panels, text and edges, where the row filter has runs to find.
  test::BattleScene battle;
  battle.chat_open = true;
  battle.chat_messages = {"Guest1234: anyone trading?"};
  battle.enemy = {.species = "Pikachu", .level = "12", .reskin = "Frosty", .gradient = "Sunset", .shiny = true};
  frames.push_back(test::paint_battle(battle).frame);
  for (const Frame& frame : frames) {
    auto [w, h] = std::pair(frame.width, frame.height);
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Bytes png = picture::encode_png(frame);
    // The 8-byte signature and the 25 bytes of the IHDR chunk make 33, so the header can be
    // indexed below. Width and height take bytes 16 to 23, which puts the bit depth at 24, the
    // colour type at 25 (2 is RGB) and the interlace method at 28.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png[24], 8);  // IHDR: bit depth, colour type, interlace
    EXPECT_EQ(png[25], 2);
    EXPECT_EQ(png[28], 0);
    Frame back = stb_decode(png);
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    EXPECT_TRUE(back.pixels == frame.pixels);
    auto ours = picture::decode(png);
    ASSERT_TRUE(ours) << ours.error();
    EXPECT_TRUE(ours->pixels == frame.pixels);
  }
}

TEST(Picture, JpegDecodesCloseToTheFrame) {
  for (auto [w, h] : SIZES) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Frame frame = smooth(w, h);
    Bytes jpeg = picture::encode_jpeg(frame, 80);
    Frame back = stb_decode(jpeg);
    // The sizes must agree before mean_error runs, because it indexes both buffers by the first
    // one's length.
    ASSERT_EQ(back.width, w);
    ASSERT_EQ(back.height, h);
    EXPECT_LT(mean_error(back, frame), 4.0);
    auto ours = picture::decode(jpeg);
    ASSERT_TRUE(ours) << ours.error();
    EXPECT_LT(mean_error(*ours, frame), 4.0);
  }
}

// A uniform block has only its mean to store, as 8 * (grey - 128) in steps of the table's first
// entry, which is 6 at quality 80. Grey 37 gives -728, stored as -121 steps, or -726, which reads
// back as 37.25 and so 37. Half a step is under half a grey level, hence the limit of 1.
TEST(Picture, JpegOfUniformGreyDecodesToThatGrey) {
  for (std::uint8_t grey : {0, 37, 128, 255})
    for (auto [w, h] : {Size{1, 1}, Size{17, 9}}) {
      Frame back = stb_decode(picture::encode_jpeg(Frame(w, h, grey), 80));
      ASSERT_EQ(back.width, w);
      EXPECT_LE(max_error(back, grey), 1) << int(grey);
    }
}

// The segments of a JPEG file up to the start of the scan: marker, contents.
std::vector<std::pair<int, Bytes>> segments(const Bytes& jpeg) {
  std::vector<std::pair<int, Bytes>> out;
  // Skips the two bytes of the start-of-image marker, which has no length field.
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    int marker = jpeg[at + 1];
    std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
    // The length counts its own two bytes but not the marker. With at 2 and a length of 16, the
    // contents are the 14 bytes from 6 to 19 and the next marker is at 20.
    out.emplace_back(marker, Bytes(jpeg.begin() + long(at) + 4, jpeg.begin() + long(at + 2 + length)));
    // Compressed data without length fields follows the scan header, so the walk cannot go on past
    // it.
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  return out;
}

// The example tables of the JPEG standard's Annex K, in natural order.
const int LUMINANCE[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                           14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                           18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                           49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int CHROMINANCE[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                             24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Where the file's zig-zag order takes each entry from.
const int ZIGZAG[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The quantisation table libjpeg makes for a quality, in the file's zig-zag order. Quality 50
// leaves the entries as they are. Quality 80 takes 40 percent: 16 becomes (640 + 50) / 100 = 6. At
// 100 the scale is 0 and the clamp lifts each entry to 1; at 10 the entry 61 would be 305 and
// stops at 255, the most an 8-bit table holds. The quality must be at least 1, since it is a
// divisor.
Bytes scaled_table(const int* table, int quality) {
  int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  Bytes out;
  for (int k = 0; k < 64; ++k) out.push_back(std::uint8_t(std::clamp((table[ZIGZAG[k]] * scale + 50) / 100, 1, 255)));
  return out;
}

TEST(Picture, JpegIsBaselineJfifFullChromaWithTheStandardTables) {
  for (int quality : {0, 10, 50, 80, 100}) {
    SCOPED_TRACE(quality);
    Bytes jpeg = picture::encode_jpeg(smooth(16, 16), quality);
    auto segs = segments(jpeg);
    ASSERT_FALSE(segs.empty());
    EXPECT_EQ(segs[0].first, 0xE0);
    // The explicit length 5 keeps the zero byte, at which a plain C string would end.
    EXPECT_EQ(std::string(segs[0].second.begin(), segs[0].second.begin() + 5), std::string("JFIF\0", 5));
    // The encoder is expected to treat quality 0 as 1, which also keeps scaled_table from dividing
    // by 0.
    int q = std::max(quality, 1);
    std::vector<Bytes> tables, luminance_dc;
    bool baseline = false;
    for (auto& [marker, data] : segs) {
      // Markers 0xC1 to 0xCF announce other kinds of frame, such as progressive, except 0xC4,
      // which holds Huffman tables.
      EXPECT_TRUE(marker < 0xC1 || marker > 0xCF || marker == 0xC4) << "frame type " << marker;
      if (marker == 0xC0) {
        baseline = true;
        // A frame header holds the precision, two bytes each of height and width, then the
        // component count at 5. Each component takes three bytes from 6 on, with the sampling
        // factors second: 0x11 is 1 x 1, so colour is stored at full resolution.
        ASSERT_EQ(data[5], 3);  // components, each 1 x 1
        for (int c = 0; c < 3; ++c) EXPECT_EQ(data[7 + 3 * c], 0x11);
      }
      // One segment may carry several tables, each an id byte and 64 entries, so this takes them
      // in steps of 65. Both layouts, one segment with two tables or two segments, end in the same
      // list.
      for (std::size_t at = 0; marker == 0xDB && at + 65 <= data.size(); at += 65)
        tables.emplace_back(data.begin() + long(at), data.begin() + long(at) + 65);
      // The first byte 0x00 means a DC table with id 0. The next 16 bytes count the codes of
      // length 1 to 16.
      if (marker == 0xC4 && data[0] == 0x00) luminance_dc.emplace_back(data.begin() + 1, data.begin() + 17);
    }
    EXPECT_TRUE(baseline);
    // The first table is luminance and the second chrominance. The id byte in front of each is
    // left out of the comparison.
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(Bytes(tables[0].begin() + 1, tables[0].end()), scaled_table(LUMINANCE, q));
    EXPECT_EQ(Bytes(tables[1].begin() + 1, tables[1].end()), scaled_table(CHROMINANCE, q));
    ASSERT_EQ(luminance_dc.size(), 1u);  // the standard's code lengths, not optimised ones
    EXPECT_EQ(luminance_dc[0], (Bytes{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
  }
}

TEST(Picture, EncodersGiveNothingRatherThanAPartialPicture) {
  Frame broken(4, 4);
  // 10 bytes where a 4 x 4 frame needs 48: the size fields alone must not be believed.
  broken.pixels.resize(10);
  for (const Frame& f : {Frame(), Frame(0, 5), broken}) {
    EXPECT_TRUE(picture::encode_png(f).empty());
    EXPECT_TRUE(picture::encode_jpeg(f, 80).empty());
  }
  // Too wide or tall for JPEG (libjpeg stops at 65,500), fine for PNG.
  for (const Frame& f : {Frame(70000, 1), Frame(1, 70000), Frame(65501, 1)}) {
    EXPECT_TRUE(picture::encode_jpeg(f, 80).empty());
    auto back = picture::decode(picture::encode_png(f));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->width, f.width);
  }
}

// ---- decoding of files from elsewhere

Bytes be32(std::uint32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }

// more must be another vector than out, since a vector may not insert a range of itself.
void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Appends one PNG chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum covers type and data, which is why those two are joined in body first. An empty chunk
// such as IEND still takes 12 bytes. type must point to at least four characters.
void chunk(Bytes& png, const char* type, const Bytes& data) {
  append(png, be32(std::uint32_t(data.size())));
  Bytes body(type, type + 4);
  append(body, data);
  append(png, body);
  append(png, be32(std::uint32_t(crc32(0, body.data(), uInt(body.size())))));
}

// One hand-made 2 x 1 picture. Depth and colour type are written to the header as they stand, so
// rows must be packed to match them.
struct PngCase {
  const char* name;
  int depth, colour, interlace;
  Bytes rows;  // filter byte and samples of each row (each pass when interlaced)
  Bytes palette, transparency;
  Pixels expected;  // RGB of the 2 x 1 picture
  Bytes alpha;      // of its two pixels, as the RGBA decoder gives them
};

// PNG wants the palette before the transparency and both before the image data, so the order of
// these chunks matters. An empty palette or transparency leaves its chunk out.
Bytes png_file(const PngCase& c) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr = be32(2);
  append(ihdr, be32(1));
  // The two zeros are the compression and filter methods, the only values PNG defines.
  append(ihdr, {std::uint8_t(c.depth), std::uint8_t(c.colour), 0, 0, std::uint8_t(c.interlace)});
  chunk(png, "IHDR", ihdr);
  if (!c.palette.empty()) chunk(png, "PLTE", c.palette);
  if (!c.transparency.empty()) chunk(png, "tRNS", c.transparency);
  // compressBound gives room for the worst case; compress then sets size to the bytes it wrote,
  // and the rest is cut off so that the chunk's length is right.
  Bytes packed(compressBound(uLong(c.rows.size())));
  uLongf size = uLongf(packed.size());
  compress(packed.data(), &size, c.rows.data(), uLong(c.rows.size()));
  packed.resize(size);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  return png;
}

TEST(Picture, DecodesEveryPngLayoutToRgbAndRgba) {
  // Small samples are spread over 0 to 255: the 2-bit byte 0x70 holds 1 and 3, which become 85 and
  // 255. 16-bit samples come down to 8 bits, 0x1234 to 18. In the 1-bit palette case 0x40 picks
  // entries 0 and 1, and the one transparency byte covers entry 0 only, leaving entry 1 opaque.
  // The RGB decoder drops alpha without blending: (1, 2, 3) with alpha 0 stays (1, 2, 3).
  const PngCase cases[] = {
      {"grey 8", 8, 0, 0, {0, 10, 200}, {}, {}, {10, 10, 10, 200, 200, 200}, {255, 255}},
      {"grey 2-bit", 2, 0, 0, {0, 0x70}, {}, {}, {85, 85, 85, 255, 255, 255}, {255, 255}},
      {"grey 16", 16, 0, 0, {0, 0x12, 0x34, 0xFF, 0xFF}, {}, {}, {18, 18, 18, 255, 255, 255}, {255, 255}},
      {"grey and alpha", 8, 4, 0, {0, 50, 0, 60, 255}, {}, {}, {50, 50, 50, 60, 60, 60}, {0, 255}},
      {"rgb 16", 16, 2, 0, {0, 1, 0, 0x80, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, {}, {}, {1, 128, 255, 0, 0, 0}, {255, 255}},
      {"rgba", 8, 6, 0, {0, 1, 2, 3, 0, 4, 5, 6, 255}, {}, {}, {1, 2, 3, 4, 5, 6}, {0, 255}},
      {"palette", 8, 3, 0, {0, 1, 0}, {10, 20, 30, 40, 50, 60}, {}, {40, 50, 60, 10, 20, 30}, {255, 255}},
      {"1-bit palette, transparent", 1, 3, 0, {0, 0x40}, {255, 0, 0, 0, 0, 255}, {0}, {255, 0, 0, 0, 0, 255}, {0, 255}},
      // Adam7 puts pixel (0, 0) in the first pass and (1, 0) in the sixth.
      {"interlaced", 8, 2, 1, {0, 7, 8, 9, 0, 10, 11, 12}, {}, {}, {7, 8, 9, 10, 11, 12}, {255, 255}},
  };
  for (const auto& c : cases) {
    Bytes png = png_file(c);
    auto frame = picture::decode(png);
    ASSERT_TRUE(frame) << c.name << ": " << frame.error();
    EXPECT_EQ(frame->width, 2u) << c.name;
    EXPECT_EQ(frame->pixels, c.expected) << c.name;
    auto rgba = picture::decode_png_rgba(png);
    ASSERT_TRUE(rgba) << c.name << ": " << rgba.error();
    EXPECT_EQ(rgba->width, 2u) << c.name;
    // Weaves the alpha values into the RGB bytes. The rgba case becomes 1, 2, 3, 0, 4, 5, 6, 255.
    Bytes expected(c.expected.begin(), c.expected.begin() + 3);
    expected.push_back(c.alpha[0]);
    expected.insert(expected.end(), c.expected.begin() + 3, c.expected.end());
    expected.push_back(c.alpha[1]);
    EXPECT_EQ(rgba->pixels, expected) << c.name;
  }
}

TEST(Picture, RgbaPngKeepsEveryPixelAndItsAlpha) {
  for (auto [w, h] : {Size{1, 1}, Size{333, 17}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    picture::RgbaImage image{w, h, Bytes(std::size_t(w) * h * 4)};
    // The shift binds tighter than ^, so this is (i * 151) ^ (i >> 3), cut to 8 bits. The first
    // pixel's alpha, at i 3, is 453 - 256 = 197.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = std::uint8_t(i * 151 ^ i >> 3);
    Bytes png = picture::encode_png_rgba(image);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png[25], 6);  // IHDR's colour type: truecolour with alpha
    int sw = 0, sh = 0, n = 0;
    unsigned char* p = stbi_load_from_memory(png.data(), int(png.size()), &sw, &sh, &n, 4);
    ASSERT_TRUE(p);
    EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), p));
    stbi_image_free(p);
    auto ours = picture::decode_png_rgba(png);
    ASSERT_TRUE(ours) << ours.error();
    EXPECT_EQ(ours->height, h);
    EXPECT_TRUE(ours->pixels == image.pixels);
  }
  // A buffer that does not match the size makes no file.
  EXPECT_TRUE(picture::encode_png_rgba({2, 2, Bytes(15)}).empty());
  // An empty buffer does match 0 x 0, yet a picture without pixels is refused too.
  EXPECT_TRUE(picture::encode_png_rgba({0, 0, {}}).empty());
}

// The callback stb's writer hands its output to. It may be called many times for one file, so each
// piece is added at the end of the vector given as context.
void to_bytes(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

TEST(Picture, DecodesGreyAndColourJpegsOfAnotherEncoder) {
  Bytes grey_jpeg, colour_jpeg;
  // One byte a pixel, matching the component count 1 below. Decoding must still give RGB, and
  // max_error looks at all three channels.
  Bytes grey(40 * 24, 90);
  stbi_write_jpg_to_func(to_bytes, &grey_jpeg, 40, 24, 1, grey.data(), 90);
  Frame colour = smooth(40, 24);
  stbi_write_jpg_to_func(to_bytes, &colour_jpeg, 40, 24, 3, colour.pixels.data(), 95);

  auto g = picture::decode(grey_jpeg);
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->width, 40u);
  EXPECT_LE(max_error(*g, 90), 1);
  auto c = picture::decode(colour_jpeg);
  ASSERT_TRUE(c) << c.error();
  EXPECT_LT(mean_error(*c, colour), 3.0);
}

// The lowest n bytes of v, lowest first, as BMP stores its numbers: le(2835, 4) is 0x13, 0x0B, 0,
// 0. n may be at most 4, as a longer shift of a 32-bit value is undefined.
Bytes le(std::uint32_t v, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
  return out;
}

// One BMP to build and the RGB expected from it, top row first. A negative height means the rows
// are stored from the top down; otherwise the bottom row comes first.
struct BmpCase {
  const char* name;
  std::int32_t width, height;
  int bits;
  std::uint32_t compression;
  Bytes extra;  // palette (4 bytes an entry) or bit masks after the header
  Bytes rows;   // as stored, padded to 4 bytes
  Pixels expected;
};

Bytes bmp_file(const BmpCase& c) {
  // The header's own size, 40, comes first; a decoder tells the header kinds apart by it.
  Bytes info = le(40, 4);
  append(info, le(std::uint32_t(c.width), 4));
  // The cast keeps the sign's bit pattern: a height of -2 is stored as 0xFFFFFFFE.
  append(info, le(std::uint32_t(c.height), 4));
  append(info, le(1, 2));
  append(info, le(std::uint32_t(c.bits), 2));
  append(info, le(c.compression, 4));
  append(info, le(std::uint32_t(c.rows.size()), 4));
  append(info, le(2835, 4));
  append(info, le(2835, 4));
  // The number of palette entries, at 4 bytes each. Above 8 bits extra holds bit masks or nothing,
  // so the count must be 0 there, or the 12 mask bytes would pass for three colours.
  append(info, le(c.bits <= 8 ? std::uint32_t(c.extra.size() / 4) : 0, 4));
  append(info, le(0, 4));
  // Where the rows begin: a 14-byte file header, the 40-byte info header, then extra. The 8-bit
  // palette case has three entries, so its rows start at 66.
  std::uint32_t offset = 14 + 40 + std::uint32_t(c.extra.size());
  Bytes file = {'B', 'M'};
  append(file, le(offset + std::uint32_t(c.rows.size()), 4));
  append(file, le(0, 4));
  append(file, le(offset, 4));
  append(file, info);
  append(file, c.extra);
  append(file, c.rows);
  return file;
}

// Pixels are stored blue first, so 30, 20, 10 reads as (10, 20, 30). Rows are filled up to 4
// bytes: three 24-bit pixels take 9 and are stored in 12. Below 8 bits the high bits come first:
// 0x10 is entry 1, then entry 0. In the 5-5-5 case the bytes 0x00, 0x7C are 0x7C00, full red.
// Later tests copy entries 0 and 2 by index, so new cases belong at the end.
const BmpCase BMPS[] = {
    {"24-bit bottom-up, padded rows", 3, 2, 24, 0, {},
     {255, 255, 255, 0, 0, 0, 30, 20, 10, 0, 0, 0, /* top: */ 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0},
     {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 10, 20, 30}},
    {"32-bit top-down", 2, -2, 32, 0, {},
     {3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 0, 12, 11, 10, 0},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    {"8-bit palette", 3, 1, 8, 0, {0, 0, 0, 0, 30, 20, 10, 0, 50, 100, 200, 0},
     {2, 1, 0, 0},
     {200, 100, 50, 10, 20, 30, 0, 0, 0}},
    {"4-bit palette", 3, 1, 4, 0, {0, 0, 0, 0, 255, 255, 255, 0},
     {0x10, 0x10, 0, 0},
     {255, 255, 255, 0, 0, 0, 255, 255, 255}},
    {"1-bit palette", 10, 1, 1, 0, {0, 0, 0, 0, 255, 255, 255, 0},
     {0b10110011, 0b10000000, 0, 0},
     {255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0,
      0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0}},
    {"16-bit 5-5-5", 2, 1, 16, 0, {}, {0x00, 0x7C, 0xE0, 0x03}, {255, 0, 0, 0, 255, 0}},
    {"32-bit bit fields", 1, 1, 32, 3, {0x00, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF},
     {0x00, 0x10, 0x20, 0x30},
     {0x10, 0x20, 0x30}},
};

TEST(Picture, DecodesHandMadeBmps) {
  for (const auto& c : BMPS) {
    auto frame = picture::decode(bmp_file(c));
    ASSERT_TRUE(frame) << c.name << ": " << frame.error();
    EXPECT_EQ(frame->width, std::uint32_t(c.width)) << c.name;
    // The sign of the height only tells the row order, so the frame's height is its absolute
    // value.
    EXPECT_EQ(frame->height, std::uint32_t(std::abs(c.height))) << c.name;
    EXPECT_EQ(frame->pixels, c.expected) << c.name;
  }
  // The old OS/2 header: 16-bit sides and 3-byte palette entries.
  Bytes core = {'B', 'M', 30, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 24, 0,
                3, 2, 1, 0};
  auto frame = picture::decode(core);
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(frame->pixels, (Pixels{1, 2, 3}));
}

TEST(Picture, RefusesBytesThatAreNoPictureItCanRead) {
  Bytes png = picture::encode_png(noisy(40, 40));
  Bytes jpeg = picture::encode_jpeg(noisy(40, 40), 80);
  // The 8-bit palette case, marked as run-length encoded; its rows are never reached as plain
  // pixels.
  BmpCase rle = BMPS[2];
  rle.compression = 1;
  BmpCase huge = BMPS[0];
  // Only the header claims these sides; the rows are still those of the 3 x 2 picture.
  huge.width = huge.height = 100000;
  Bytes cut_bmp = bmp_file(BMPS[0]);
  // Takes the file from 78 to 73 bytes, so the last stored row, the picture's top one, is
  // incomplete.
  cut_bmp.resize(cut_bmp.size() - 5);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  // Byte 30 of the PNG lies in the IHDR chunk's checksum, which takes bytes 29 to 32, so there the
  // data is intact and only the check fails. The JPEG's first 20 bytes end with its JFIF segment,
  // before a frame header.
  const Case cases[] = {
      {"nothing", {}, "not a picture"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "not a picture"},
      {"PNG signature only", Bytes(png.begin(), png.begin() + 8), "broken PNG picture"},
      {"PNG cut in half", Bytes(png.begin(), png.begin() + long(png.size() / 2)), "broken PNG picture"},
      {"PNG with a bad checksum", [&] { Bytes b = png; b[30] ^= 1; return b; }(), "broken PNG picture"},
      {"JPEG header only", Bytes(jpeg.begin(), jpeg.begin() + 20), "broken JPEG picture"},
      {"BMP header only", Bytes(cut_bmp.begin(), cut_bmp.begin() + 20), "broken BMP picture"},
      {"BMP rows cut short", cut_bmp, "broken BMP picture"},
      {"BMP compressed", bmp_file(rle), "unsupported BMP picture: compressed"},
      {"BMP too large", bmp_file(huge), "too large"},
  };
  for (const auto& c : cases) {
    auto frame = picture::decode(c.bytes);
    ASSERT_FALSE(frame) << c.name;
    // Only a part of the message is looked for, so text around it may change without breaking the
    // test.
    EXPECT_NE(frame.error().find(c.error), std::string::npos) << c.name << ": " << frame.error();
  }
}

// The largest single allocation this thread makes while it lives, where the
// sanitizers let us watch the allocator; 0 elsewhere.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
// Per thread, so allocations made by other threads do not count.
thread_local bool watching = false;
std::atomic<std::size_t> largest{0};
void on_malloc(const volatile void*, std::size_t size) {
  if (!watching) return;
  std::size_t seen = largest.load();
  // Raises largest to size unless it is already as high. A failed exchange loads the current value
  // into seen, so the condition is tested again with it and the body has nothing to do.
  while (size > seen && !largest.compare_exchange_weak(seen, size)) {
  }
}
// The hooks are installed as a pair; freed memory does not matter here.
void on_free(const volatile void*) {}
#endif

// Build one just before the code to be measured and call stop() just after it. The objects share
// largest and watching, so only one may be in use at a time on a thread.
class LargestAllocation {
 public:
  LargestAllocation() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A static local, so the hooks go in once however many objects are made; between measurements
    // watching keeps them idle.
    static bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    (void)installed;
    // The old maximum must be cleared before watching starts, or a value from an earlier case
    // would count for this one.
    largest = 0;
    watching = true;
#endif
  }
  // Ends the watching also when a scope is left without a call to stop(). A second stop() does no
  // harm, as it only clears the flag and reads largest.
  ~LargestAllocation() { stop(); }
  std::size_t stop() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    watching = false;
    return largest;
#else
    // Without a sanitizer nothing is measured, and 0 passes an upper limit.
    return 0;
#endif
  }
};

TEST(Picture, SmallFilesClaimingAHugeSizeAreRefusedBeforeTheFrameIsMade) {
  constexpr std::uint32_t SIDE = 16384;  // 768 MiB of RGB
  BmpCase bmp_claim = BMPS[0];
  bmp_claim.width = bmp_claim.height = SIDE;
  // Leaves a file of 54 bytes, headers only, that claims 16384 x 16384 pixels.
  bmp_claim.rows.clear();

  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr = be32(SIDE);
  append(ihdr, be32(SIDE));
  append(ihdr, {8, 2, 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  // Eight zero bytes in all, where a single row of this picture needs 1 + 16384 * 3 = 49153.
  Bytes row(8, 0), packed(compressBound(uLong(row.size())));
  uLongf size = uLongf(packed.size());
  compress(packed.data(), &size, row.data(), uLong(row.size()));
  packed.resize(size);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});

  // A real JPEG whose frame header is made to claim the huge size.
  Bytes jpeg = picture::encode_jpeg(noisy(16, 16), 80);
  const std::uint8_t frame_header[] = {0xFF, 0xC0};
  auto sof = std::search(jpeg.begin(), jpeg.end(), std::begin(frame_header), std::end(frame_header));
  ASSERT_NE(sof, jpeg.end());
  // The marker, the segment length and the precision take 5 bytes; height and width follow, two
  // bytes each with the high byte first. 16384 is written as 64, 0.
  std::size_t at = std::size_t(sof - jpeg.begin()) + 5;
  jpeg[at] = jpeg[at + 2] = SIDE >> 8;
  jpeg[at + 1] = jpeg[at + 3] = SIDE & 0xFF;

  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  const Case cases[] = {
      {"BMP", bmp_file(bmp_claim), "broken BMP picture"},
      {"PNG", png, "broken PNG picture"},
      {"JPEG", jpeg, "broken JPEG picture"},
  };
  for (const auto& c : cases) {
    ASSERT_LT(c.bytes.size(), 1000u) << c.name;
    LargestAllocation watch;
    auto frame = picture::decode(c.bytes);
    // Read before the assertions, so that what they allocate for their messages is not counted.
    std::size_t largest_allocation = watch.stop();
    ASSERT_FALSE(frame) << c.name;
    EXPECT_NE(frame.error().find(c.error), std::string::npos) << c.name << ": " << frame.error();
    // 64 MiB leaves room for a decoder's working buffers but lies far below the 768 MiB frame, so
    // the refusal has to come before that is allocated.
    EXPECT_LT(largest_allocation, std::size_t(64) << 20) << c.name;
  }
}

TEST(Picture, LoadsAFileAndNamesItInErrors) {
  test::TempDir dir;
  Frame frame = noisy(9, 7);
  Bytes png = picture::encode_png(frame);
  dir.write("shot.png", std::string(png.begin(), png.end()));
  dir.write("notes.txt", "not a picture");

  auto loaded = picture::load_file(dir.path() / "shot.png");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->pixels, frame.pixels);
  for (const char* name : {"missing.png", "notes.txt"}) {
    auto failed = picture::load_file(dir.path() / name);
    ASSERT_FALSE(failed);
    // Position 0 means the message starts with the file's path, for a missing file as for one that
    // is no picture.
    EXPECT_EQ(failed.error().find(files::utf8(dir.path() / name) + ": "), 0u) << failed.error();
  }
}

// ---- resizing

TEST(Picture, ResizeGivesTheAskedSizeAndKeepsUniformFramesUniform) {
  struct Case {
    Size from, to;
  };
  // Halving, uneven growth, a row shrunk to one pixel, growth from one pixel, a change of height
  // alone, and a change of one pixel each way.
  const Case cases[] = {{{2560, 1440}, {1280, 720}}, {{7, 5}, {13, 9}}, {{100, 1}, {1, 1}},
                        {{1, 1}, {5, 3}},            {{33, 20}, {33, 61}}, {{640, 480}, {641, 479}}};
  for (auto [from, to] : cases) {
    Frame uniform(from.w, from.h);
    // Each channel has its own value, so mixed-up channels show. Kernel weights must add up to one
    // at each output pixel: a sum of 0.99 would turn 255 into 252.
    for (std::size_t i = 0; i < uniform.pixels.size(); i += 3)
      uniform.pixels[i] = 0, uniform.pixels[i + 1] = 77, uniform.pixels[i + 2] = 255;
    Frame out = picture::resize_lanczos3(uniform, to.w, to.h);
    ASSERT_EQ(out.width, to.w);
    ASSERT_EQ(out.height, to.h);
    ASSERT_EQ(out.pixels.size(), std::size_t(to.w) * to.h * 3);
    for (std::size_t i = 0; i < out.pixels.size(); i += 3)
      ASSERT_EQ((Bytes{out.pixels[i], out.pixels[i + 1], out.pixels[i + 2]}), (Bytes{0, 77, 255}))
          << from.w << "x" << from.h << " to " << to.w << "x" << to.h << " at " << i / 3;
  }
}

TEST(Picture, ResizeOfNothingOrToNothingIsEmpty) {
  EXPECT_TRUE(picture::resize_lanczos3(noisy(10, 10), 0, 5).empty());
  EXPECT_TRUE(picture::resize_lanczos3(noisy(10, 10), 5, 0).empty());
  EXPECT_TRUE(picture::resize_lanczos3(Frame(), 5, 5).empty());
  EXPECT_EQ(picture::resize_lanczos3(noisy(10, 10), 10, 10).pixels, noisy(10, 10).pixels);
}

// A ramp resampled stays on the ramp away from the edges: the output grid is
// neither shifted nor stretched.
TEST(Picture, ResizeFollowsARamp) {
  Frame ramp(256, 4);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 256; ++x) std::fill_n(ramp.at(x, y), 3, std::uint8_t(x));
  // Output pixel x covers source columns 4x to 4x + 3, whose mean is 4x + 1.5. Four pixels at
  // either end are left out, where the kernel reaches past the picture.
  Frame small = picture::resize_lanczos3(ramp, 64, 4);
  for (std::uint32_t x = 4; x < 60; ++x) EXPECT_NEAR(small.at(x, 2)[0], 4 * x + 1.5, 1.0) << x;

  Frame coarse(64, 4);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) std::fill_n(coarse.at(x, y), 3, std::uint8_t(4 * x));
  // Output x has its centre at (x + 0.5) / 4 - 0.5 in the source, and the source rises by 4 a
  // column, which gives x - 1.5. A grid aligned at the corners instead of the pixel centres would
  // miss this.
  Frame large = picture::resize_lanczos3(coarse, 256, 4);
  for (std::uint32_t x = 16; x < 240; ++x) EXPECT_NEAR(large.at(x, 1)[1], x - 1.5, 1.0) << x;
}

// Blocks of black and of a green on white, as the screen reader's masks and
// boxes are: most kernels of an enlargement see one colour.
Frame blocks(std::uint32_t w, std::uint32_t h) {
  Frame f(w, h, 255);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Numbers the 9 x 6 blocks. The top-left one is 0 and turns black; its right neighbour is 7,
      // and 7 % 4 = 3 stays white. The fourth in the row is 21, remainder 1: its green drops to 90
      // while red and blue stay 255.
      std::uint32_t cell = (x / 9) * 7 + (y / 6) * 3;
      if (cell % 4 == 0) std::fill_n(f.at(x, y), 3, std::uint8_t(0));
      if (cell % 4 == 1) f.at(x, y)[1] = 90;
    }
  return f;
}

// The resize's pixels, pinned: enlargements by 2, 3 and 4/3 as the screen
// reader makes them, shrinking, both at once, and the narrowest pictures, on
// noise that rings out of range and on blocks of one colour. A faster resize
// must give the same bytes.
TEST(Picture, ResizeGivesThePinnedPixels) {
  struct Case {
    Frame (*source)(std::uint32_t, std::uint32_t);
    Size from, to;
    std::uint64_t hash;  // FNV-1a of the pixels
  };
  // The hashes hold only for these sources and sizes. A change to noisy or blocks needs new values
  // even if the resize is untouched.
  const Case cases[] = {
      {noisy, {173, 41}, {346, 82}, 0xe614add2bc5d95b4ull},  {noisy, {173, 41}, {519, 123}, 0x54cd8ab0c9772be9ull},
      {noisy, {61, 37}, {81, 49}, 0xad4b599a2eb08989ull},    {noisy, {640, 360}, {320, 180}, 0xe5f80f18c8403a30ull},
      {noisy, {97, 13}, {40, 101}, 0xc07c7f422b69f3cbull},   {noisy, {1, 7}, {5, 3}, 0x2da2df2c02ffb573ull},
      {noisy, {2, 2}, {7, 1}, 0xc23adc1d98f62736ull},        {blocks, {173, 41}, {346, 82}, 0xdeae034c164ce45full},
      {blocks, {173, 41}, {519, 123}, 0x69c88868ad16c950ull}, {blocks, {61, 37}, {81, 49}, 0x976a09e978ddac4aull},
      {blocks, {64, 36}, {640, 360}, 0x084d03a6d7f09457ull}, {blocks, {40, 30}, {20, 15}, 0xb5114c15254482f2ull}};
  for (auto [source, from, to, hash] : cases) {
    Frame out = picture::resize_lanczos3(source(from.w, from.h), to.w, to.h);
    // The multiplication is meant to wrap at 64 bits. Each step depends on the one before, so
    // swapped bytes change the hash as well as altered ones.
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t v : out.pixels) h = (h ^ v) * 1099511628211ull;
    EXPECT_EQ(h, hash) << from.w << "x" << from.h << " to " << to.w << "x" << to.h;
  }
}

// Shrinking widens the kernel: fine stripes average out instead of beating.
TEST(Picture, ShrinkingFiltersFineStripes) {
  // One white column in three gives a mean of 255 / 3 = 85. Shrinking by 4 does not fit the period
  // of 3, so a kernel as narrow as for enlarging would give light and dark waves.
  Frame stripes(300, 1);
  for (std::uint32_t x = 0; x < 300; x += 3) std::fill_n(stripes.at(x, 0), 3, std::uint8_t(255));
  Frame out = picture::resize_lanczos3(stripes, 75, 1);
  for (std::uint32_t x = 3; x < 72; ++x) EXPECT_NEAR(out.at(x, 0)[0], 85, 6) << x;
}

// Matches the exact colour only. The plain frames drawn on below are grey, so a match there is
// something draw_layout or draw_dot painted.
bool magenta(const Frame& f, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = f.at(x, y);
  return p[0] == 255 && p[1] == 0 && p[2] == 255;
}
bool green(const Frame& f, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = f.at(x, y);
  return p[0] == 0 && p[1] == 255 && p[2] == 0;
}
// The painted pixels of a frame, row by row.
std::vector<std::pair<std::uint32_t, std::uint32_t>> painted(const Frame& f) {
  // The order counts: the tests compare this list with theirs element by element, so expected
  // pixels must be listed by row, then by column.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (std::uint32_t y = 0; y < f.height; ++y)
    for (std::uint32_t x = 0; x < f.width; ++x)
      if (magenta(f, x, y)) out.push_back({x, y});
  return out;
}

TEST(Picture, DrawDotSquaresStayOnTheirRows) {
  using Pixels = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  // A square starts (size - 1) / 2 pixels before its spot and is size pixels wide. Size 4 at 0
  // would cover -1 to 2, of which 0 to 2 lie on the frame; size 2 at 3 covers 3 and 4. The extreme
  // coordinates check that working out the far edge does not overflow.
  struct Case {
    std::int64_t x, y;
    int size;
    Pixels pixels;
  } cases[] = {
      {0, 0, 4, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}},
      {3, 2, 2, {{3, 2}, {4, 2}, {3, 3}, {4, 3}}},
      {3, 2, 3, {{2, 1}, {3, 1}, {4, 1}, {2, 2}, {3, 2}, {4, 2}, {2, 3}, {3, 3}, {4, 3}}},
      {7, 4, 4, {{6, 3}, {7, 3}, {6, 4}, {7, 4}}},  // the right and bottom edges: nothing wraps
      {8, 1, 2, {}},
      {-1, -1, 2, {{0, 0}}},
      {INT64_MAX, INT64_MIN, 4, {}},
      {2, 2, 0, {}},
  };
  for (const auto& c : cases) {
    Frame f(8, 5);
    picture::draw_dot(f, c.x, c.y, c.size);
    EXPECT_EQ(painted(f), c.pixels) << c.x << "," << c.y << " size " << c.size;
  }
}

TEST(Picture, DrawLayoutOutlinesTheBoxesAndCirclesTheSpots) {
  Frame f(1800, 1250, 40);
  // This layout maps reference coordinates to themselves, so the points below are reference units
  // and pixels at once.
  Layout same(Calibration{}, {1533, 153, 1749, 218});
  Frame d = picture::draw_layout(f, same);
  EXPECT_EQ(f.at(370, 400)[0], 40);  // the given frame is left alone
  for (auto [x, y] : {std::pair{370u, 400u},
                      {369u, 400u},
                      {371u, 400u},
                      {600u, 317u},
                      {890u, 500u},
                      {600u, 435u},
                      {600u, 487u},
                      {1745u, 1100u},
                      {300u, 1219u}})
    EXPECT_TRUE(magenta(d, x, y)) << x << "," << y;
  // Lines are three pixels wide: the side at x 370 covers 369 to 371.
  EXPECT_FALSE(magenta(d, 372, 400));
  EXPECT_FALSE(magenta(d, 600, 437));
  // The Run spot (1568, 1070), and the chat spot (185, 82) without a chat button.
  EXPECT_TRUE(green(d, 1578, 1070));
  // The circle has a radius of 10, so it passes 10 above and 10 right of its spot, and the centre
  // stays unpainted.
  EXPECT_TRUE(green(d, 1568, 1060));
  EXPECT_FALSE(green(d, 1568, 1070));
  EXPECT_TRUE(green(d, 195, 82));

  // With a chat button on the frame, its circle sits on the button.
  test::BattleScene s;
  // The same size as the plain frame above, so that the chat spot can be compared at the same
  // coordinates.
  s.width = 1800;
  s.height = 1250;
  s.chat_button = test::Place::moved(40, 0);
  test::Painted p = test::paint_battle(s);
  Frame c = picture::draw_layout(p.frame, p.layout);
  // The button is 40 further right, so the circle's right end moves from 195 to 235, and none is
  // left at the old place.
  EXPECT_TRUE(green(c, 235, 82));
  EXPECT_FALSE(green(c, 195, 82));
}

TEST(Picture, DrawLayoutClipsToTheFrame) {
  // The Mute button near the right edge: most boxes run off the frame's left
  // side, where their first corners are raised to 0.
  Frame f(400, 1200, 40);
  // Moves the layout 1183 pixels to the left: the enemy box's side at 370 maps to -813 and is
  // raised to 0. Its line then covers -1 to 1, of which columns 0 and 1 can be seen.
  Layout right(Calibration{}, {350, 153, 566, 218});
  Frame d = picture::draw_layout(f, right);
  EXPECT_TRUE(magenta(d, 0, 400));  // the enemy box's left side, along the edge
  EXPECT_TRUE(magenta(d, 1, 400));
  EXPECT_FALSE(magenta(d, 2, 400));

  // A side on the last column paints nothing of the next row's first pixels.
  Frame g(891, 600, 40);
  // The side at 890 is the last column of a frame 891 wide, and its line reaches 891. In the pixel
  // buffer that is column 0 of the next row, so it must be cut by column and not just by buffer
  // size.
  Frame e = picture::draw_layout(g, Layout(Calibration{}, {1533, 153, 1749, 218}));
  EXPECT_TRUE(magenta(e, 889, 400));
  for (std::uint32_t y = 0; y < 600; ++y) EXPECT_FALSE(magenta(e, 0, y)) << y;

  // Negative top corners are drawn along the top edge.
  Frame h(1800, 400, 40);
  // Lifts the layout by 153 + 250 = 403 rows. The top side is raised from -263 to row 0, and as at
  // the left edge two of its three rows are visible.
  Frame t = picture::draw_layout(h, Layout(Calibration{}, {1533, -250, 1749, -185}));
  EXPECT_TRUE(magenta(t, 1000, 0));  // the play area's top, from y -263
  EXPECT_TRUE(magenta(t, 1000, 1));
  EXPECT_FALSE(magenta(t, 1000, 2));
}

TEST(Picture, DrawLayoutUnderAWildFitEndsAtOnce) {
  // Ends billions of pixels away: only the steps near the frame are walked.
  Frame f(640, 360, 40);
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  // Fits that give far-off, reversed, NaN and infinite coordinates. What is drawn is left open;
  // the call has to return and keep the frame's size.
  for (Calibration c : {Calibration{1e9, 1e9, 0, 0, {}, 0}, Calibration{1e300, -1e300, 5, 5, {}, 0},
                        Calibration{NaN, 1, 0, 0, {}, 0},
                        Calibration{1, std::numeric_limits<double>::infinity(), 0, 0, {}, 0}}) {
    Frame d = picture::draw_layout(f, Layout(c, {200, 100, 416, 165}));
    EXPECT_EQ(d.width, 640u);
    EXPECT_EQ(d.pixels.size(), f.pixels.size());
  }
  // A long side crossing the frame is still drawn across it.
  Frame d = picture::draw_layout(f, Layout(Calibration{1, 1e7, 0, 0, {}, 0}, {200, 100, 416, 165}));
  // With a y factor of 1e7, one reference row below the Mute button's top is 10 million pixels
  // down, so a side can begin above the frame and end far below it. Left sides that map to a
  // negative x are raised to column 0, where each of the 360 rows must be painted.
  std::size_t column = 0;
  for (std::uint32_t y = 0; y < 360; ++y) column += magenta(d, 0, y) ? 1 : 0;
  EXPECT_EQ(column, 360u);
}

}  // namespace
}  // namespace quarv
