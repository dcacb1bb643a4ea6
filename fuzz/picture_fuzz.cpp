// Picture files: a decoded frame is whole and within the size limit, and
// small ones survive a PNG round trip pixel for pixel; a PNG decodes with
// alpha to the same colours, and survives that round trip too.
#include <cstdint>
#include <cstdlib>

#include "image/picture.h"
#include "check.h"

using namespace quarv;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Result<Frame> frame = picture::decode({data, size});
  if (!frame) return 0;
  check(picture::is_whole(*frame));
  check(std::uint64_t(frame->width) * frame->height <= picture::MAX_PIXELS);
  if (std::uint64_t(frame->width) * frame->height > (1u << 16)) return 0;
  Result<Frame> back = picture::decode_png(picture::encode_png(*frame));
  check(back && back->width == frame->width && back->height == frame->height && back->pixels == frame->pixels);
  check(!picture::encode_jpeg(*frame, 80).empty());
  if (data[0] != 0x89) return 0;
  Result<picture::RgbaImage> rgba = picture::decode_png_rgba({data, size});
  check(rgba && rgba->width == frame->width && rgba->height == frame->height);
  for (std::size_t i = 0; i < frame->pixels.size(); ++i) check(rgba->pixels[i / 3 * 4 + i % 3] == frame->pixels[i]);
  Result<picture::RgbaImage> again = picture::decode_png_rgba(picture::encode_png_rgba(*rgba));
  check(again && again->pixels == rgba->pixels);
  return 0;
}
