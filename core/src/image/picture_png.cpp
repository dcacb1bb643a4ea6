// PNG through libpng. libpng reports errors by longjmp, so every libpng call
// runs inside `guarded`, the one setjmp of this file, and the code the jump
// may skip (the work functions and libpng's callbacks) holds only plain C
// values: no object with a destructor is ever jumped over.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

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

struct PngWrite {
  const Frame* frame;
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
  const Frame& frame = *job->frame;
  png_infop info = job->info;
  png_set_write_fn(png, job, on_write, on_flush);
  // Frames wider than libpng's default limit of a million pixels are still
  // frames; PNG itself allows 2^31 - 1.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Screenshots are saved and posted from the run's threads: a fast level
  // with one cheap filter keeps that short. On screenshots Up alone packs as
  // well as letting libpng choose Sub or Up per row, in half the time; the
  // levels above 3 pack a quarter smaller but take twice as long.
  png_set_compression_level(png, 3);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < frame.height; ++y) png_write_row(png, frame.at(0, y));
  png_write_end(png, info);
}

// ---- reading

struct PngRead {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  png_infop info = nullptr;
  int passes = 1;
  std::size_t stored_row_bytes = 0;  // one row as the file holds it, before conversion
  unsigned channels = 3;             // 3: RGB, alpha dropped; 4: RGBA
  std::uint8_t* pixels = nullptr;    // the rows of the picture, one after another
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

// Reads the header and sets every conversion to 8-bit RGB, or RGBA.
void read_png_header(png_structp png, void* context) {
  auto* job = static_cast<PngRead*>(context);
  png_set_read_fn(png, job, on_read);
  png_read_info(png, job->info);
  job->stored_row_bytes = png_get_rowbytes(png, job->info);
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  if (job->channels == 4) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  else png_set_strip_alpha(png);
  job->passes = png_set_interlace_handling(png);
  png_read_update_info(png, job->info);
  if (png_get_channels(png, job->info) != job->channels || png_get_bit_depth(png, job->info) != 8)
    png_error(png, "unsupported pixel format");
}

void read_png_pixels(png_structp png, void* context) {
  auto* job = static_cast<PngRead*>(context);
  std::size_t stride = png_get_rowbytes(png, job->info);
  for (int pass = 0; pass < job->passes; ++pass)
    for (std::uint32_t y = 0; y < job->height; ++y) png_read_row(png, job->pixels + y * stride, nullptr);
}

Error broken(const PngFault& fault) { return fail(std::string("broken PNG picture: ") + fault.text); }

}  // namespace

std::vector<std::uint8_t> encode_png(const Frame& frame) {
  std::vector<std::uint8_t> out;
  if (!is_whole(frame)) return out;
  PngFault fault;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &fault, on_error, on_warning);
  if (!png) return out;
  png_infop info = png_create_info_struct(png);
  PngWrite job{&frame, info, &out};
  bool ok = info && guarded(png, write_png, &job);
  png_destroy_write_struct(&png, &info);
  if (!ok) out.clear();
  return out;
}

namespace {

// Decodes into the picture that `make` makes for the size read, at the job's
// number of channels.
template <typename Picture, typename Make>
Result<Picture> read_png(std::span<const std::uint8_t> bytes, unsigned channels, Make make) {
  PngFault fault;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &fault, on_error, on_warning);
  if (!png) return fail("broken PNG picture: out of memory");
  PngRead job{bytes};
  job.channels = channels;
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
  if (std::uint64_t(job.stored_row_bytes) * height / MAX_INFLATION > bytes.size())
    return fail("broken PNG picture: the file is too short for its size");
  Result<Picture> picture = make(width, height);
  if (!picture) return fail("unsupported PNG picture: " + picture.error());
  job.pixels = picture->pixels.data();
  job.height = std::uint32_t(height);
  if (!guarded(png, read_png_pixels, &job)) return broken(fault);
  return picture;
}

}  // namespace

Result<Frame> decode_png(std::span<const std::uint8_t> bytes) {
  return read_png<Frame>(bytes, 3, [](std::uint64_t w, std::uint64_t h) { return make_frame(w, h); });
}

Result<RgbaPicture> decode_png_rgba(std::span<const std::uint8_t> bytes) {
  return read_png<RgbaPicture>(bytes, 4, [](std::uint64_t w, std::uint64_t h) -> Result<RgbaPicture> {
    if (Result<void> checked = check_size(w, h); !checked) return fail(checked.error());
    RgbaPicture picture;
    picture.width = std::uint32_t(w);
    picture.height = std::uint32_t(h);
    try {
      picture.pixels.resize(std::size_t(w) * h * 4);
    } catch (const std::bad_alloc&) {
      return fail("out of memory");
    }
    return picture;
  });
}

}  // namespace quarv::picture
