#pragma once
// A promise of the code under test that did not hold: the fuzzer stops here
// and keeps the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/desktop.h"

namespace quarv::fuzz {

inline void check(bool holds) {
  if (!holds) std::abort();
}

// One OCR line per text line, placed by its first two bytes (fractions of the
// region); the line's text is the whole line.
inline std::vector<OcrLine> ocr_lines(std::string_view text) {
  std::vector<OcrLine> lines;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view piece = text.substr(start, end - start);
    double x = piece.size() > 0 ? std::uint8_t(piece[0]) / 255.0 : 0.5;
    double y = piece.size() > 1 ? std::uint8_t(piece[1]) / 255.0 : 0.5;
    lines.push_back({std::string(piece), x, y});
    start = end + 1;
  }
  return lines;
}

}  // namespace quarv::fuzz
