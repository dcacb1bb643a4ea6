// Paints the program's logo, a Poke Ball, as the pictures of windows/: the
// intro's 1024 x 1024 logo, the window's 192 x 192 icon and the program
// file's icon set (quarv.ico). Every size is painted from the same shapes
// rather than shrunk, so the small ones stay sharp.
// Usage: quarv_logo FOLDER             (tools/make_logo.sh runs it on windows/)
//        quarv_logo --size N FILE.png  (one size, to look at)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "image/picture.h"

namespace {

using quarv::picture::RgbaImage;
using Bytes = std::vector<std::uint8_t>;

// The ball's radius as a share of half the picture: the intro stretches the
// logo over its dark disc, whose 1-point rim stays visible around the ball.
constexpr double BALL = 0.94;
// Shapes, in units of the ball's radius, centred on the ball.
constexpr double OUTLINE = 0.075;    // the dark line round the ball
constexpr double BAND = 0.085;       // half the height of the middle band
constexpr double RING = 0.345;       // the dark ring round the button
constexpr double BUTTON = 0.235;     // the light button
constexpr double BUTTON_LINE = 0.16; // the faint circle on the button

struct Colour {
  double r, g, b;
};
// Premultiplied, 0 to 1.
struct Pixel {
  double r = 0, g = 0, b = 0, a = 0;
};

constexpr Colour DARK{0.10, 0.10, 0.12};

Colour mix(Colour a, Colour b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

// Paints `colour` over `p` where a shape of signed distance `inside` (< 0
// within, in pixels) covers it, with a one-pixel soft edge.
void over(Pixel& p, double inside, Colour colour, double opacity = 1) {
  double k = std::clamp(0.5 - inside, 0.0, 1.0) * opacity;
  if (k <= 0) return;
  p.r = colour.r * k + p.r * (1 - k);
  p.g = colour.g * k + p.g * (1 - k);
  p.b = colour.b * k + p.b * (1 - k);
  p.a = k + p.a * (1 - k);
}

// The ball at (x, y) in its own units, `px` pixels to the unit. Light falls
// from the upper left: the red cap and the white bowl shade towards the
// lower right.
Pixel paint_point(double x, double y, double px) {
  Pixel p;
  double r = std::hypot(x, y);
  auto circle = [&](double radius) { return (r - radius) * px; };
  over(p, circle(1), DARK);
  double inner = circle(1 - OUTLINE);
  double light = std::hypot(x + 0.38, y + 0.52);
  over(p, std::max(inner, (y + BAND) * px), mix(rgb(246, 76, 62), rgb(190, 22, 26), light / 1.45));
  over(p, std::max(inner, (BAND - y) * px), mix(rgb(255, 255, 255), rgb(196, 201, 212), std::hypot(x + 0.3, y + 0.1) / 1.2));
  // A soft gleam on the cap, fading out towards its rim.
  double gleam = std::hypot((x + 0.40) / 0.32, (y + 0.56) / 0.19);
  over(p, inner, rgb(255, 255, 255), 0.30 * std::clamp((1 - gleam) / 0.6, 0.0, 1.0));
  over(p, circle(RING), DARK);
  over(p, circle(BUTTON), mix(rgb(255, 255, 255), rgb(214, 218, 226), std::hypot(x + 0.12, y + 0.12) / 0.4));
  // The button's faint inner circle, only where it is wider than a pixel.
  double line = 0.018 * px;
  if (line > 0.5) over(p, std::abs(r - BUTTON_LINE) * px - line, rgb(170, 176, 188), 0.7);
  return p;
}

// The logo at size x size, straight alpha as PNG holds it; each pixel the
// mean of 4 x 4 samples.
RgbaImage paint(std::uint32_t size) {
  constexpr int SAMPLES = 4;
  RgbaImage image{size, size, Bytes(std::size_t(size) * size * 4)};
  double half = size / 2.0, px = half * BALL;
  for (std::uint32_t y = 0; y < size; ++y)
    for (std::uint32_t x = 0; x < size; ++x) {
      Pixel sum;
      for (int sy = 0; sy < SAMPLES; ++sy)
        for (int sx = 0; sx < SAMPLES; ++sx) {
          double ux = (x + (sx + 0.5) / SAMPLES - half) / px, uy = (y + (sy + 0.5) / SAMPLES - half) / px;
          // Each sample's own edge is a pixel wide; the samples smooth it further.
          Pixel s = paint_point(ux, uy, px * SAMPLES);
          sum.r += s.r, sum.g += s.g, sum.b += s.b, sum.a += s.a;
        }
      double n = SAMPLES * SAMPLES, a = sum.a / n;
      std::uint8_t* out = &image.pixels[(std::size_t(y) * size + x) * 4];
      auto straight = [&](double c) { return std::uint8_t(a > 0 ? std::clamp(c / n / a, 0.0, 1.0) * 255 + 0.5 : 0); };
      out[0] = straight(sum.r), out[1] = straight(sum.g), out[2] = straight(sum.b);
      out[3] = std::uint8_t(a * 255 + 0.5);
    }
  return image;
}

void put16(Bytes& out, unsigned v) {
  out.push_back(std::uint8_t(v)), out.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF), put16(out, v >> 16);
}

// One icon of an .ico file as a bitmap: a 32-bit BGRA DIB, rows from the
// bottom up, of twice the height (the colour rows, then a 1-bit mask, set
// where the icon is transparent), as Windows reads sizes below 256.
Bytes ico_bitmap(const RgbaImage& image) {
  Bytes out;
  std::uint32_t size = image.width, mask_row = (size + 31) / 32 * 4;
  put32(out, 40), put32(out, size), put32(out, size * 2);
  put16(out, 1), put16(out, 32);
  put32(out, 0), put32(out, size * size * 4 + mask_row * size);
  for (int i = 0; i < 4; ++i) put32(out, 0);
  for (std::uint32_t y = size; y-- > 0;)
    for (std::uint32_t x = 0; x < size; ++x) {
      const std::uint8_t* p = &image.pixels[(std::size_t(y) * size + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  for (std::uint32_t y = size; y-- > 0;) {
    Bytes row(mask_row, 0);
    for (std::uint32_t x = 0; x < size; ++x)
      if (image.pixels[(std::size_t(y) * size + x) * 4 + 3] == 0) row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// The program file's icon set: the usual sizes, 256 as PNG (as Windows
// keeps its large icons), the smaller ones as bitmaps.
Bytes ico_file() {
  const std::uint32_t sizes[] = {16, 20, 24, 32, 40, 48, 64, 256};
  std::vector<Bytes> images;
  for (std::uint32_t size : sizes)
    images.push_back(size == 256 ? quarv::picture::encode_png_rgba(paint(size)) : ico_bitmap(paint(size)));
  Bytes out;
  put16(out, 0), put16(out, 1), put16(out, unsigned(images.size()));
  std::uint32_t offset = 6 + 16 * std::uint32_t(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    out.push_back(std::uint8_t(sizes[i] % 256)), out.push_back(std::uint8_t(sizes[i] % 256));  // 0 is 256
    out.push_back(0), out.push_back(0);
    put16(out, 1), put16(out, 32);
    put32(out, std::uint32_t(images[i].size())), put32(out, offset);
    offset += std::uint32_t(images[i].size());
  }
  for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

bool write(const std::filesystem::path& path, const Bytes& bytes) {
  auto written = quarv::files::write_replacing(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!written || bytes.empty()) {
    std::fprintf(stderr, "quarv_logo: could not write %s\n", quarv::files::utf8(path).c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--size") == 0) {
    int size = std::atoi(argv[2]);
    if (size < 1 || size > 4096) {
      std::fprintf(stderr, "quarv_logo: the size must be 1 to 4096\n");
      return 2;
    }
    return write(argv[3], quarv::picture::encode_png_rgba(paint(std::uint32_t(size)))) ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: quarv_logo FOLDER | quarv_logo --size N FILE.png\n");
    return 2;
  }
  std::filesystem::path folder = argv[1];
  bool ok = write(folder / "quarv-icon.png", quarv::picture::encode_png_rgba(paint(1024))) &&
            write(folder / "quarv-icon-192.png", quarv::picture::encode_png_rgba(paint(192))) &&
            write(folder / "quarv.ico", ico_file());
  return ok ? 0 : 1;
}
