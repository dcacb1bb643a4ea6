#pragma once
// A screenshot or picture: 8-bit RGB, row after row with no gap, so pixel
// (x, y) starts at byte (y * width + x) * 3.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quarv {

// Grows without clearing: a capture writes every byte of its frame, so
// clearing a whole screen first, ten times a second, would be work thrown away.
template <class T>
struct UnclearedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  UnclearedAllocator() = default;
  template <class U>
  UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using Pixels = std::vector<std::uint8_t, UnclearedAllocator<std::uint8_t>>;

struct Frame {
  Pixels pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  Frame() = default;
  Frame(std::uint32_t w, std::uint32_t h, std::uint8_t fill = 0)
      : pixels(std::size_t(w) * h * 3, fill), width(w), height(h) {}
  // Its pixels left as they come: for a caller that writes every one.
  static Frame unfilled(std::uint32_t w, std::uint32_t h) {
    Frame f;
    f.pixels.resize(std::size_t(w) * h * 3);
    f.width = w;
    f.height = h;
    return f;
  }

  bool empty() const { return width == 0 || height == 0; }
  std::size_t offset(std::uint32_t x, std::uint32_t y) const {
    return (std::size_t(y) * width + x) * 3;
  }
  std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return pixels.data() + offset(x, y); }
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return pixels.data() + offset(x, y); }
};

}  // namespace quarv
