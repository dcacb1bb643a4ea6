// The whole screen's text, in screen pixels.
#include "reader.h"
#include "unicode.h"
#include "vision.h"

namespace quarv::reader {

std::vector<OcrLine> read_screen_text(RunContext& ctx, const Frame& frame) {
  std::vector<OcrLine> lines = vision::ocr_region(ctx, frame, std::nullopt, 1.0);
  for (OcrLine& line : lines) {
    line.text = std::string(unicode::trim(line.text));
    line.x *= frame.width;
    line.y *= frame.height;
  }
  return lines;
}

}  // namespace quarv::reader
