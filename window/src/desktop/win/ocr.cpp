// Text recognition: the picture made ready for the engine and its words made
// into lines. The engine itself is in winrt_ocr.cpp.
#include <algorithm>
#include <cmath>

#include "desktop/platform.h"
#include "desktop/win/win_desktop.h"
#include "image/picture.h"

namespace quarv::win {
namespace {

// The limit when the engine cannot tell its own.
constexpr double DEFAULT_MAX_DIMENSION = 10000;

std::uint32_t truncated(double v) { return std::uint32_t(std::clamp(v, 0.0, 4294967295.0)); }

}  // namespace

Size ocr_size(std::uint32_t width, std::uint32_t height, double max) {
  double s = std::max(width, height);
  if (!(s > max)) return {width, height};
  double f = max / s;
  return {truncated(width * f), truncated(height * f)};
}

std::vector<std::uint8_t> to_bgra(const Frame& image) {
  std::size_t n = std::size_t(image.width) * image.height;
  std::vector<std::uint8_t> out(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &image.pixels[i * 3];
    out[i * 4] = p[2];
    out[i * 4 + 1] = p[1];
    out[i * 4 + 2] = p[0];
    out[i * 4 + 3] = 255;
  }
  return out;
}

std::vector<OcrLine> recognise_with(OcrEngine& engine, const Frame& image) {
  // A frame whose pixels do not fill its size is refused, not overrun.
  if (image.pixels.size() < std::size_t(image.width) * image.height * 3) return {};
  Size size = ocr_size(image.width, image.height, engine.max_dimension().value_or(DEFAULT_MAX_DIMENSION));
  if (size.width < 2 || size.height < 2) return {};
  // Larger pictures are scaled down, never cut; the lines' centres stay
  // fractions of the caller's picture.
  Frame scaled;
  bool resize = size != Size{image.width, image.height};
  if (resize) scaled = picture::resize_lanczos3(image, size.width, size.height);
  std::optional<std::vector<std::vector<desktop::OcrWord>>> words =
      engine.recognise(to_bgra(resize ? scaled : image), size.width, size.height);
  if (!words) return {};
  std::vector<OcrLine> lines;
  for (const std::vector<desktop::OcrWord>& line : *words)
    desktop::group_ocr_words(line, size.width, size.height, lines);
  return lines;
}

std::vector<OcrLine> recognise_telling(ThreadOcr ocr, const Frame& image) {
  static desktop::RunNotice no_engine("text recognition is not available on this system");
  static desktop::RunNotice not_english(
      "text recognition has no English on this system: it reads with the system's own languages, "
      "and names may come out wrong");
  if (!ocr.engine) {
    no_engine.tell_current_run();
    return {};
  }
  if (!ocr.english) not_english.tell_current_run();
  return recognise_with(*ocr.engine, image);
}

std::vector<OcrLine> WinDesktop::ocr(const Frame& image) { return recognise_telling(thread_ocr_engine(), image); }

}  // namespace quarv::win
