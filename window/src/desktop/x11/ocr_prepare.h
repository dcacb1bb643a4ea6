#pragma once
// The picture Tesseract is given: game text is white or light with a dark
// outline on coloured boxes, which Tesseract reads badly as it stands, so it
// is first made into black text on white at a size Tesseract likes.
#include <cstdint>
#include <vector>

#include "base/frame.h"

namespace quarv::x11 {

// One grey byte per pixel, text black on white, enlarged `scale` times and
// framed by `pad` white pixels.
struct Prepared {
  std::vector<std::uint8_t> grey;
  int width = 0, height = 0;
  int scale = 1, pad = 0;
};

// `image` must be whole and at least 2 by 2.
Prepared prepare(const Frame& image);

}  // namespace quarv::x11
