// Text recognition with Tesseract. Game text is white or light with a dark
// outline on coloured boxes, which Tesseract reads badly as it stands, so the
// picture is first made into dark text on white at a size Tesseract likes.
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "base/unicode.h"
#include "desktop/ocr_words.h"
#include "desktop/x11/x11_desktop.h"

namespace quarv::x11 {
namespace {

// A picture for the engine: one grey byte per pixel, text black on white,
// enlarged `scale` times and framed by `pad` white pixels.
struct Prepared {
  std::vector<std::uint8_t> grey;
  int width = 0, height = 0;
  int scale = 1, pad = 0;
};

// Light text is bright in every channel, so the least channel tells it from a
// coloured box as well as from its own dark outline.
constexpr int LIGHT_TEXT = 160;
// Dark text on a light ground (the screen reader's black-on-white masks).
constexpr int DARK_TEXT = 110;
// Words Tesseract is less sure of than this are dropped. Outlined game text
// on the screen reader's masks keeps a thin light seam where a letter's fill
// meets its outline, which Tesseract reads as marks and letters of their own,
// unsure of each (below 50); real words read at 90 and more.
constexpr float MIN_CONFIDENCE = 60;
// Enlarged up to this many pixels, and never more than twice: more only
// slows Tesseract down without reading small text any better.
constexpr double PIXEL_BUDGET = 4e6;

int enlargement(const Frame& f) {
  double k = std::sqrt(PIXEL_BUDGET / (double(f.width) * f.height));
  return std::clamp(int(k), 1, 2);
}

// Which pixels are text: light ones, unless most of the picture is light.
std::vector<std::uint8_t> text_mask(const Frame& f) {
  std::size_t n = std::size_t(f.width) * f.height, light = 0;
  std::vector<std::uint8_t> least(n), most(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &f.pixels[i * 3];
    least[i] = std::min({p[0], p[1], p[2]});
    most[i] = std::max({p[0], p[1], p[2]});
    if (least[i] >= LIGHT_TEXT) ++light;
  }
  bool dark_on_light = light * 2 > n;
  // Coverage of text, 0 to 255, so that enlarging keeps smooth edges.
  std::vector<std::uint8_t> mask(n);
  for (std::size_t i = 0; i < n; ++i) {
    int v = dark_on_light ? 255 - most[i] : least[i];
    int edge = dark_on_light ? 255 - DARK_TEXT : LIGHT_TEXT;
    mask[i] = std::uint8_t(std::clamp((v - edge) * 8 + 128, 0, 255));
  }
  return mask;
}

Prepared prepare(const Frame& f) {
  std::vector<std::uint8_t> mask = text_mask(f);
  Prepared p;
  p.scale = enlargement(f);
  p.pad = 10 * p.scale;
  int w = int(f.width), h = int(f.height);
  p.width = w * p.scale + 2 * p.pad;
  p.height = h * p.scale + 2 * p.pad;
  p.grey.assign(std::size_t(p.width) * p.height, 255);
  auto at = [&](int x, int y) {
    return double(mask[std::size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)]);
  };
  for (int y = 0; y < h * p.scale; ++y) {
    double sy = (y + 0.5) / p.scale - 0.5;
    int y0 = int(std::floor(sy));
    double fy = sy - y0;
    for (int x = 0; x < w * p.scale; ++x) {
      double sx = (x + 0.5) / p.scale - 0.5;
      int x0 = int(std::floor(sx));
      double fx = sx - x0;
      double v = (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                 (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
      // Text coverage above half becomes black, the rest white.
      p.grey[std::size_t(y + p.pad) * p.width + x + p.pad] = v >= 128 ? 0 : 255;
    }
  }
  return p;
}

std::unique_ptr<tesseract::TessBaseAPI> create_engine() {
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  // Tesseract's chatter would end up in the program's console.
  if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) return nullptr;
  api->SetVariable("debug_file", "/dev/null");
  // Screens hold scattered labels rather than paragraphs.
  api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
  return api;
}

// One engine per thread, made on its first recognition; a thread on which
// none could be made does not try again.
tesseract::TessBaseAPI* engine() {
  thread_local std::optional<std::unique_ptr<tesseract::TessBaseAPI>> mine;
  if (!mine) mine = create_engine();
  return mine->get();
}

std::string take_text(char* text) {
  std::unique_ptr<char[]> owned(text);
  if (!owned) return {};
  return std::string(unicode::trim(unicode::sanitize(owned.get())));
}

}  // namespace

std::vector<OcrLine> recognise(const Frame& image) {
  if (image.width <= 1 || image.height <= 1 ||
      image.pixels.size() < std::size_t(image.width) * image.height * 3)
    return {};
  tesseract::TessBaseAPI* api = engine();
  if (!api) return {};
  Prepared p = prepare(image);
  api->SetImage(p.grey.data(), p.width, p.height, 1, p.width);
  api->SetSourceResolution(300);
  std::vector<OcrLine> lines;
  if (api->Recognize(nullptr) != 0) {
    api->Clear();
    return {};
  }
  std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
  std::vector<desktop::OcrWord> words;
  auto back = [&](int v) { return double(v - p.pad) / p.scale; };
  if (it) {
    do {
      int l = 0, t = 0, r = 0, b = 0;
      if (!it->Empty(tesseract::RIL_WORD) && it->Confidence(tesseract::RIL_WORD) >= MIN_CONFIDENCE) {
        std::string text = take_text(it->GetUTF8Text(tesseract::RIL_WORD));
        if (!text.empty() && it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b))
          words.push_back({std::move(text), back(l), back(t), back(r), back(b)});
      }
      if (it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD)) {
        desktop::group_ocr_words(words, image.width, image.height, lines);
        words.clear();
      }
    } while (it->Next(tesseract::RIL_WORD));
  }
  desktop::group_ocr_words(words, image.width, image.height, lines);
  api->Clear();
  return lines;
}

}  // namespace quarv::x11
