// PNG through libpng. libpng reports errors by longjmp, so every libpng call
// runs inside `guarded`, the one setjmp of this file, and the code the jump
// may skip (the work functions and libpng's callbacks) holds only plain C
// values: no object with a destructor is ever jumped over.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include <png.h>

#include "image/picture.h"

namespace quarv::picture {
namespace {

struct PngFault {
  char text[160] = "";
};

void on_error(png_structp png, png_const_charp message) {
  auto* fault = static_cast<PngFault*>(png_get_error_ptr(png));
  std::snprintf(fault->text, sizeof fault->text, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Runs `work` with libpng's error jump set; false when libpng failed.
bool guarded(png_structp png, void (*work)(png_structp, void*), void* context) {
  if (setjmp(png_jmpbuf(png))) return false;
  work(png, context);
  return true;
}

// ---- writing

// What is written: rows of `channels` bytes a pixel, RGB or RGBA.
struct PngWrite {
  const std::uint8_t* pixels;
  std::uint32_t width, height;
  int channels;
  png_infop info;
  std::vector<std::uint8_t>* out;
};

bool append(std::vector<std::uint8_t>& out, const png_byte* data, std::size_t size) noexcept {
  try {
    out.insert(out.end(), data, data + size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void on_write(png_structp png, png_bytep data, png_size_t size) {
  auto* job = static_cast<PngWrite*>(png_get_io_ptr(png));
  if (!append(*job->out, data, size)) png_error(png, "out of memory");
}

void on_flush(png_structp) {}

void write_png(png_structp png, void* context) {
  auto* job = static_cast<PngWrite*>(context);
  png_infop info = job->info;
  png_set_write_fn(png, job, on_write, on_flush);
  // Frames wider than libpng's default limit of a million pixels are still
  // frames; PNG itself allows 2^31 - 1.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_IHDR(png, info, job->width, job->height, 8, job->channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Screenshots are saved and posted from the run's threads: a fast level
  // with one cheap filter keeps that short. On screenshots Up alone packs as
  // well as letting libpng choose Sub or Up per row, in half the time; the
  // levels above 3 pack a quarter smaller but take twice as long.
  png_set_compression_level(png, 3);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(png, info);
  std::size_t row_bytes = std::size_t(job->width) * job->channels;
  for (std::uint32_t y = 0; y < job->height; ++y) png_write_row(png, job->pixels + y * row_bytes);
  png_write_end(png, info);
}

std::vector<std::uint8_t> encode(PngWrite job) {
  std::vector<std::uint8_t> out;
  PngFault fault;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &fault, on_error, on_warning);
  if (!png) return out;
  png_infop info = png_create_info_struct(png);
  job.info = info;
  job.out = &out;
  bool ok = info && guarded(png, write_png, &job);
  png_destroy_write_struct(&png, &info);
  if (!ok) out.clear();
  return out;
}

// ---- reading

struct PngRead {
  std::span<const std::uint8_t> bytes;
  int channels = 3;  // what the rows are converted to: RGB, or RGBA
  std::size_t pos = 0;
  png_infop info = nullptr;
  int passes = 1;
  std::size_t stored_row_bytes = 0;  // one row as the file holds it, before conversion
  std::uint8_t* pixels = nullptr;
  std::uint32_t height = 0;
};

// Deflate never packs more than 1032 bytes into one (a run of 258-byte
// matches at 2 bits each); a little more allows for the stream's framing.
constexpr std::uint64_t MAX_INFLATION = 1040;

void on_read(png_structp png, png_bytep data, png_size_t size) {
  auto* job = static_cast<PngRead*>(png_get_io_ptr(png));
  if (job->bytes.size() - job->pos < size) png_error(png, "the file is cut short");
  std::memcpy(data, job->bytes.data() + job->pos, size);
  job->pos += size;
}

// Reads the header and sets every conversion to 8-bit RGB or RGBA.
void read_png_header(png_structp png, void* context) {
  auto* job = static_cast<PngRead*>(context);
  png_set_read_fn(png, job, on_read);
  png_read_info(png, job->info);
  job->stored_row_bytes = png_get_rowbytes(png, job->info);
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  if (job->channels == 4)
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // only where the file has no alpha
  else
    png_set_strip_alpha(png);
  job->passes = png_set_interlace_handling(png);
  png_read_update_info(png, job->info);
  if (png_get_channels(png, job->info) != job->channels || png_get_bit_depth(png, job->info) != 8)
    png_error(png, "unsupported pixel format");
}

void read_png_pixels(png_structp png, void* context) {
  auto* job = static_cast<PngRead*>(context);
  std::size_t row_bytes = png_get_rowbytes(png, job->info);
  for (int pass = 0; pass < job->passes; ++pass)
    for (std::uint32_t y = 0; y < job->height; ++y) png_read_row(png, job->pixels + y * row_bytes, nullptr);
}

Error broken(const PngFault& fault) { return fail(std::string("broken PNG picture: ") + fault.text); }

Result<RgbaImage> make_rgba(std::uint64_t width, std::uint64_t height) {
  if (auto checked = check_size(width, height); !checked) return fail(checked.error());
  try {
    return RgbaImage{std::uint32_t(width), std::uint32_t(height), std::vector<std::uint8_t>(width * height * 4)};
  } catch (const std::bad_alloc&) {
    return fail(fmt::format("out of memory for a {} x {} picture", width, height));
  }
}

// Decodes into the picture that `make(width, height)` gives (a Frame, or an
// RgbaImage), with rows of job.channels bytes a pixel.
template <class Picture, class Make>
Result<Picture> decode(PngRead job, Make make) {
  PngFault fault;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &fault, on_error, on_warning);
  if (!png) return fail("broken PNG picture: out of memory");
  job.info = png_create_info_struct(png);
  struct Cleanup {
    png_structp png;
    png_infop info;
    ~Cleanup() { png_destroy_read_struct(&png, &info, nullptr); }
  } cleanup{png, job.info};
  if (!job.info) return fail("broken PNG picture: out of memory");

  if (!guarded(png, read_png_header, &job)) return broken(fault);
  std::uint64_t width = png_get_image_width(png, job.info), height = png_get_image_height(png, job.info);
  if (auto checked = check_size(width, height); !checked) return fail("unsupported PNG picture: " + checked.error());
  // Rows that the file's bytes cannot inflate to are missing: say so before
  // making a picture of the claimed size.
  if (std::uint64_t(job.stored_row_bytes) * height / MAX_INFLATION > job.bytes.size())
    return fail("broken PNG picture: the file is too short for its size");
  Result<Picture> picture = make(width, height);
  if (!picture) return fail("unsupported PNG picture: " + picture.error());
  job.pixels = picture->pixels.data();
  job.height = picture->height;
  if (!guarded(png, read_png_pixels, &job)) return broken(fault);
  return picture;
}

}  // namespace

std::vector<std::uint8_t> encode_png(const Frame& frame) {
  if (!is_whole(frame)) return {};
  return encode({frame.pixels.data(), frame.width, frame.height, 3, nullptr, nullptr});
}

std::vector<std::uint8_t> encode_png_rgba(const RgbaImage& image) {
  std::size_t row = std::size_t(image.width) * 4;
  if (image.width == 0 || image.height == 0 || image.pixels.size() % row != 0 ||
      image.pixels.size() / row != image.height)
    return {};
  return encode({image.pixels.data(), image.width, image.height, 4, nullptr, nullptr});
}

Result<Frame> decode_png(std::span<const std::uint8_t> bytes) {
  return decode<Frame>(PngRead{bytes, 3}, make_frame);
}

Result<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> bytes) {
  return decode<RgbaImage>(PngRead{bytes, 4}, make_rgba);
}

}  // namespace quarv::picture
