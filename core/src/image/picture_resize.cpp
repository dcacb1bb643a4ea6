// The Lanczos3 resize: one pass down the columns into floats, one along the
// rows back to bytes, each with weights worked out once per output line.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "image/picture.h"

namespace quarv::picture {
namespace {

constexpr double RADIUS = 3;

double sinc(double x) {
  if (x == 0) return 1;
  double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) { return std::abs(x) < RADIUS ? sinc(x) * sinc(x / RADIUS) : 0; }

// The weights of one axis: output sample i takes source samples first[i] to
// first[i] + count[i] - 1 with weights[i * taps ...], which sum to one.
struct Axis {
  std::size_t taps = 0;
  std::vector<std::uint32_t> first, count;
  std::vector<float> weights;
};

Axis make_axis(std::uint32_t from, std::uint32_t to) {
  double scale = double(from) / to;
  double stretch = std::max(scale, 1.0);  // shrinking widens the kernel, so it filters
  double support = RADIUS * stretch;
  Axis axis;
  axis.taps = std::size_t(std::ceil(support)) * 2 + 1;
  axis.first.resize(to);
  axis.count.resize(to);
  axis.weights.assign(std::size_t(to) * axis.taps, 0.0f);
  std::vector<double> w(axis.taps);
  auto last = std::int64_t(from) - 1;
  for (std::uint32_t i = 0; i < to; ++i) {
    double centre = (i + 0.5) * scale;  // in source pixels, whose centres sit at j + 0.5
    auto lo = std::int64_t(std::floor(centre - support));
    auto hi = std::int64_t(std::ceil(centre + support));
    auto first = std::clamp<std::int64_t>(lo, 0, last);
    std::fill(w.begin(), w.end(), 0.0);
    double sum = 0;
    for (std::int64_t j = lo; j < hi; ++j) {
      double weight = lanczos3((j + 0.5 - centre) / stretch);
      // Samples beyond an edge repeat the edge sample.
      w[std::size_t(std::clamp(j, std::int64_t(0), last) - first)] += weight;
      sum += weight;
    }
    auto n = std::size_t(std::clamp<std::int64_t>(hi - 1, 0, last) - first + 1);
    axis.first[i] = std::uint32_t(first);
    axis.count[i] = std::uint32_t(n);
    for (std::size_t k = 0; k < n; ++k) axis.weights[i * axis.taps + k] = float(w[k] / sum);
  }
  return axis;
}

// The screen reader enlarges crops of the same few sizes over and over, and
// working out the weights costs more than the resize itself: the last few
// axes are kept, per thread, so that no lock is needed.
std::shared_ptr<const Axis> cached_axis(std::uint32_t from, std::uint32_t to) {
  struct Entry {
    std::uint32_t from, to;
    std::shared_ptr<const Axis> axis;
  };
  constexpr std::size_t KEPT = 8;
  thread_local std::vector<Entry> cache;
  for (std::size_t i = 0; i < cache.size(); ++i)
    if (cache[i].from == from && cache[i].to == to) {
      std::rotate(cache.begin(), cache.begin() + std::ptrdiff_t(i), cache.begin() + std::ptrdiff_t(i) + 1);
      return cache.front().axis;
    }
  if (cache.size() == KEPT) cache.pop_back();
  cache.insert(cache.begin(), Entry{from, to, std::make_shared<const Axis>(make_axis(from, to))});
  return cache.front().axis;
}

// The rounding of floor(v + 1/2), clamped: below zero both round to 0.
std::uint8_t to_byte(float v) { return std::uint8_t(std::clamp(int(v + 0.5f), 0, 255)); }

// A pixel's three channels and the next sample, summed as one: each lane
// adds the same products in the same order as a sum of its own would.
using Lanes = float __attribute__((vector_size(16)));

Lanes lanes_at(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

Frame resize_lanczos3(const Frame& frame, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || !is_whole(frame)) return Frame();
  if (width == frame.width && height == frame.height) return frame;

  // Down the columns first, a whole row of sums at a time (this loop
  // vectorises, so it takes the larger share): source width x target height.
  std::shared_ptr<const Axis> down_axis = cached_axis(frame.height, height);
  const Axis& down = *down_axis;
  std::size_t row = std::size_t(frame.width) * 3;
  // One float more, read (and ignored) by the last pixel's fourth lane.
  std::vector<float> mid(row * height + 1, 0.0f);
  for (std::uint32_t y = 0; y < height; ++y) {
    float* sums = &mid[y * row];
    const float* w = &down.weights[y * down.taps];
    for (std::uint32_t k = 0; k < down.count[y]; ++k) {
      const std::uint8_t* in = frame.at(0, down.first[y] + k);
      for (std::size_t i = 0; i < row; ++i) sums[i] += w[k] * float(in[i]);
    }
  }

  // Then along the rows, back to bytes.
  std::shared_ptr<const Axis> across_axis = cached_axis(frame.width, width);
  const Axis& across = *across_axis;
  Frame result(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* in = &mid[y * row];
    std::uint8_t* out = result.at(0, y);
    for (std::uint32_t x = 0; x < width; ++x, out += 3) {
      const float* w = &across.weights[x * across.taps];
      const float* p = in + std::size_t(across.first[x]) * 3;
      Lanes sum{};
      for (std::uint32_t k = 0; k < across.count[x]; ++k, p += 3) sum += w[k] * lanes_at(p);
      out[0] = to_byte(sum[0]), out[1] = to_byte(sum[1]), out[2] = to_byte(sum[2]);
    }
  }
  return result;
}

Frame shrink_to_width(const Frame& frame, std::uint32_t width) {
  if (frame.width <= width) return frame;
  auto height = std::uint32_t(std::uint64_t(frame.height) * width / frame.width);
  return resize_lanczos3(frame, width, std::max<std::uint32_t>(height, 1));
}

}  // namespace quarv::picture
