// Picture files: a decoded frame is whole and within the size limit, and
// small ones survive a PNG round trip pixel for pixel.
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
  return 0;
}
