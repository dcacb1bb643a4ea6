// Text recognition with Tesseract, on the picture prepare() makes of a frame.
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <omp.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "base/unicode.h"
#include "desktop/ocr_words.h"
#include "desktop/x11/ocr_prepare.h"
#include "desktop/x11/x11_desktop.h"

namespace quarv::x11 {
namespace {

// Words Tesseract is less sure of than this are dropped. Outlined game text
// on the screen reader's masks keeps a thin light seam where a letter's fill
// meets its outline, which Tesseract reads as marks and letters of their own,
// unsure of each (below 50); real words read at 90 and more.
constexpr float MIN_CONFIDENCE = 60;

std::unique_ptr<tesseract::TessBaseAPI> create_engine() {
  // Tesseract's OpenMP loops would keep a pool of threads that spin between
  // recognitions, using CPU while the run only waits: no region may be
  // active, so each runs on the thread that recognises. The limit is the
  // process's; every engine sets it before its first reading.
  omp_set_max_active_levels(0);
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

struct PixFree {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};

// The prepared picture is black and white already. Given as one bit a pixel,
// it is Tesseract's binary image as it stands: a grey picture would be
// measured and thresholded first, about a fifth of a whole screen's reading.
std::unique_ptr<Pix, PixFree> binary_pix(const Prepared& p) {
  std::unique_ptr<Pix, PixFree> pix(pixCreate(p.width, p.height, 1));
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix.get());
  int words = pixGetWpl(pix.get());
  for (int y = 0; y < p.height; ++y) {
    const std::uint8_t* row = p.grey.data() + std::size_t(y) * std::size_t(p.width);
    l_uint32* line = data + std::size_t(y) * std::size_t(words);
    for (int x = 0; x < p.width; ++x)
      if (row[x] < 128) SET_DATA_BIT(line, x);
  }
  return pix;
}

}  // namespace

std::vector<OcrLine> recognise(const Frame& image) {
  if (image.width <= 1 || image.height <= 1 ||
      image.pixels.size() < std::size_t(image.width) * image.height * 3)
    return {};
  tesseract::TessBaseAPI* api = engine();
  if (!api) return {};
  Prepared p = prepare(image);
  std::unique_ptr<Pix, PixFree> pix = binary_pix(p);
  if (!pix) return {};
  api->SetImage(pix.get());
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
