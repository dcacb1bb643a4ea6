#pragma once
// Turning an OCR engine's words into lines. Engines put words far apart on one
// line (a name at the left of a box, its level at the right); the logic wants
// them as separate lines with their own centres.
#include <string>
#include <vector>

#include "base/desktop.h"

namespace quarv::desktop {

// One recognised word and its box in pixels of the recognised bitmap.
struct OcrWord {
  std::string text;
  double left = 0, top = 0, right = 0, bottom = 0;
};

// Splits one engine line where a word starts more than 1.2 times the taller of
// it and its predecessor to the right of that predecessor's end, and appends
// each piece to `out` with its centre as fractions of the bitmap's size.
void group_ocr_words(const std::vector<OcrWord>& words, double width, double height,
                     std::vector<OcrLine>& out);

// Appends the words as one line: texts joined by blanks, centre of their joint box.
void push_ocr_line(const std::vector<OcrWord>& words, double width, double height,
                   std::vector<OcrLine>& out);

}  // namespace quarv::desktop
