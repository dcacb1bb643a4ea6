#pragma once
// A screenshot or picture: 8-bit RGB, row after row with no gap, so pixel
// (x, y) starts at byte (y * width + x) * 3.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarv {

struct Frame {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  Frame() = default;
  Frame(std::uint32_t w, std::uint32_t h, std::uint8_t fill = 0)
      : pixels(std::size_t(w) * h * 3, fill), width(w), height(h) {}

  bool empty() const { return width == 0 || height == 0; }
  std::size_t offset(std::uint32_t x, std::uint32_t y) const {
    return (std::size_t(y) * width + x) * 3;
  }
  std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return pixels.data() + offset(x, y); }
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return pixels.data() + offset(x, y); }
};

}  // namespace quarv
