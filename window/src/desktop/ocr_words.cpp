/*
 * Cuts an engine's line of words into pieces at wide gaps and appends each piece with its joined
 * text and relative centre. Grouping walks the words in the order given, comparing each only with
 * the one before it.
 */
#include "desktop/ocr_words.h"

#include <algorithm>
#include <cmath>

namespace quarv::desktop {
namespace {

double height_of(const OcrWord& w) { return w.bottom - w.top; }

}  // namespace

void push_ocr_line(const std::vector<OcrWord>& words, double width, double height,
                   std::vector<OcrLine>& out) {
  if (words.empty()) return;
  OcrLine line;
  double left = words[0].left, top = words[0].top, right = words[0].right, bottom = words[0].bottom;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) line.text += ' ';
    line.text += words[i].text;
    left = std::min(left, words[i].left);
    top = std::min(top, words[i].top);
    right = std::max(right, words[i].right);
    bottom = std::max(bottom, words[i].bottom);
  }
  // The middle of the joint box as a fraction: edges 100 and 300 in a width of 1000 give 0.2.
  line.x = (left + right) / 2 / width;
  line.y = (top + bottom) / 2 / height;
  out.push_back(std::move(line));
}

void group_ocr_words(const std::vector<OcrWord>& words, double width, double height,
                     std::vector<OcrLine>& out) {
  std::vector<OcrWord> group;
  for (const OcrWord& w : words) {
    if (!group.empty()) {
      const OcrWord& prev = group.back();
      double h = height_of(w), hp = height_of(prev);
      // A height that is not a number leaves the other to decide.
      double tallest = std::isnan(h) ? hp : std::isnan(hp) ? h : std::max(h, hp);
      // Heights 20 and 30 allow a gap of 36 pixels: 37 splits, 36 does not. With both heights NaN
      // the comparison is false and the words stay together.
      if (w.left - prev.right > 1.2 * tallest) {
        push_ocr_line(group, width, height, out);
        group.clear();
      }
    }
    group.push_back(w);
  }
  // The last group has no following gap to end it; without words it is empty and nothing is
  // appended.
  push_ocr_line(group, width, height, out);
}

}  // namespace quarv::desktop
