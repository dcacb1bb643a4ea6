#pragma once
// Draws text in a real TrueType font onto a Frame, light with a dark outline
// as the game draws it, so that a real OCR engine has something true to read.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/frame.h"
#include "base/rect.h"
#include "image/layout.h"

namespace quarv::test {

struct TextStyle {
  // Font pixel height, ascent to descent (cap_height() converts from capitals).
  double height = 40;
  // Red, green, blue from 0 to 255.
  Rgb fill{255, 255, 255};
  // When set, the fill runs from `fill` at the left of the text to this colour at its right.
  std::optional<Rgb> fill_to;
  Rgb outline{24, 24, 24};
  // Outline thickness in pixels; negative picks height / 14 (at least 1), 0 draws none.
  double outline_width = -1;
};

class TextPainter {
 public:
  // DejaVu Sans Bold, which Debian's fonts-dejavu-core installs.
  static const std::filesystem::path& default_font();
  // The painter of the default font, loaded once.
  static const TextPainter& standard();

  // Throws std::runtime_error naming the file when it is not a font.
  explicit TextPainter(const std::filesystem::path& font = default_font());
  ~TextPainter();
  TextPainter(TextPainter&&) noexcept;
  TextPainter& operator=(TextPainter&&) noexcept;

  // Draws `text` (UTF-8) with the top-left corner of its line box at (x, y),
  // clipped to the frame. Answers the box of the inked pixels, outline included,
  // even where it reaches past the frame; empty for a text without ink.
  PixelRect draw(Frame& frame, std::string_view text, int x, int y, const TextStyle& style) const;
  // The box draw() would ink, without drawing.
  PixelRect measure(std::string_view text, int x, int y, const TextStyle& style) const;

  // The font height whose capital letters stand `cap` pixels tall.
  double height_for_cap(double cap) const;

 private:
  struct Font;
  struct Ink;
  Ink render(std::string_view text, int x, int y, const TextStyle& style) const;

  std::unique_ptr<Font> font_;
};

}  // namespace quarv::test
