// The Lanczos3 resize: one pass down the columns into floats, one along the
// rows back to bytes, each with weights worked out once per output line.
// An enlargement copies the pixels whose kernel sees one colour.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>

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
// axes are kept, in one store behind a lock: a store per thread crashed as
// MinGW's threads ended (freed before it was destroyed).
std::shared_ptr<const Axis> cached_axis(std::uint32_t from, std::uint32_t to) {
  struct Entry {
    std::uint32_t from, to;
    std::shared_ptr<const Axis> axis;
  };
  constexpr std::size_t KEPT = 8;
  static std::mutex held;
  static std::vector<Entry> cache;
  std::lock_guard lock(held);
  for (std::size_t i = 0; i < cache.size(); ++i)
    if (cache[i].from == from && cache[i].to == to) {
      std::rotate(cache.begin(), cache.begin() + std::ptrdiff_t(i), cache.begin() + std::ptrdiff_t(i) + 1);
      return cache.front().axis;
    }
  if (cache.size() == KEPT) cache.pop_back();
  cache.insert(cache.begin(), Entry{from, to, std::make_shared<const Axis>(make_axis(from, to))});
  return cache.front().axis;
}

// A pixel's three channels and the next sample, summed as one: each lane
// adds the same products in the same order as a sum of its own would.
using Lanes = float __attribute__((vector_size(16)));

Lanes lanes_at(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

using Whole = std::int32_t __attribute__((vector_size(16)));

// Each lane rounded half up to a byte, clamped to 0..255 (below zero,
// truncation gives the same 0 as floor).
Whole rounded(Lanes v) {
  Whole i = __builtin_convertvector(v + 0.5f, Whole);
  i &= ~(i < 0);
  return (i | (i > 255)) & 255;
}

// N pixels of a row from `x` on, summed together so that their sums overlap.
// Each goes over all the axis's taps: those past its own count have weight 0
// and add nothing, and read at most 3 * taps + 1 floats past the row.
template <std::size_t N>
void sum_across(const float* in, const Axis& across, std::uint32_t x, std::uint8_t* out) {
  std::array<Lanes, N> sum{};
  std::array<const float*, N> p, w;
  for (std::size_t n = 0; n < N; ++n) {
    p[n] = in + std::size_t(across.first[x + n]) * 3;
    w[n] = &across.weights[(x + n) * across.taps];
  }
  for (std::size_t k = 0; k < across.taps; ++k)
    for (std::size_t n = 0; n < N; ++n) sum[n] += w[n][k] * lanes_at(p[n] + 3 * k);
  for (std::size_t n = 0; n < N; ++n, out += 3) {
    Whole v = rounded(sum[n]);
    out[0] = std::uint8_t(v[0]), out[1] = std::uint8_t(v[1]), out[2] = std::uint8_t(v[2]);
  }
}

// Pixels whose kernel covers one colour only. Enlarging, a kernel is seven
// taps each way; its sum over one colour c, with weights that add up to one,
// is c to within a few thousandths, so it rounds to c.
class FlatParts {
 public:
  // For each source pixel, how many rows from it down have its colour.
  explicit FlatParts(const Frame& frame) : frame_(frame), down_(std::size_t(frame.width) * frame.height, 1) {
    for (std::uint32_t y = frame.height - 1; y-- > 0;)
      for (std::uint32_t x = 0; x < frame.width; ++x)
        if (same(frame.at(x, y), frame.at(x, y + 1)))
          down_[index(x, y)] = std::uint16_t(std::min<int>(down_[index(x, y + 1)] + 1, UINT16_MAX));
    end_.resize(frame.width);
  }

  // Rows [top, top + rows) from now on: for each column, where the block of
  // one colour that starts there ends.
  void rows(std::uint32_t top, std::uint32_t rows) {
    if (top == top_ && rows == rows_) return;  // the output row before had them too
    top_ = top;
    rows_ = rows;
    std::uint32_t after = frame_.width;
    for (std::uint32_t x = frame_.width; x-- > 0;) {
      if (down_[index(x, top)] < rows)
        after = x;
      else if (x + 1 < frame_.width && !(end_[x + 1] > x + 1 && same(frame_.at(x, top), frame_.at(x + 1, top))))
        after = x + 1;
      end_[x] = after;
    }
  }

  // The colour under columns [first, first + count) of the rows, if one.
  const std::uint8_t* colour(std::uint32_t first, std::uint32_t count) const {
    return end_[first] >= first + count ? frame_.at(first, top_) : nullptr;
  }

 private:
  static bool same(const std::uint8_t* a, const std::uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
  std::size_t index(std::uint32_t x, std::uint32_t y) const { return std::size_t(y) * frame_.width + x; }

  const Frame& frame_;
  std::vector<std::uint16_t> down_;
  std::vector<std::uint32_t> end_;
  std::uint32_t top_ = 0, rows_ = 0;
};

}  // namespace

Frame resize_lanczos3(const Frame& frame, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || !is_whole(frame)) return Frame();
  if (width == frame.width && height == frame.height) return frame;

  // Down the columns first, a whole row of sums at a time (this loop
  // vectorises): source width x target height.
  std::shared_ptr<const Axis> down_axis = cached_axis(frame.height, height);
  std::shared_ptr<const Axis> across_axis = cached_axis(frame.width, width);
  const Axis& down = *down_axis;
  const Axis& across = *across_axis;
  std::size_t row = std::size_t(frame.width) * 3;
  std::vector<float> mid(row * height + 3 * across.taps + 1, 0.0f);
  // Enlarging, each source row serves several output rows: it is made floats once.
  std::vector<float> source;
  if (height > frame.height) source.assign(frame.pixels.begin(), frame.pixels.end());
  for (std::uint32_t y = 0; y < height; ++y) {
    float* sums = &mid[y * row];
    const float* w = &down.weights[y * down.taps];
    for (std::uint32_t k = 0; k < down.count[y]; ++k) {
      std::uint32_t from = down.first[y] + k;
      if (!source.empty()) {
        const float* in = &source[from * row];
        for (std::size_t i = 0; i < row; ++i) sums[i] += w[k] * in[i];
      } else {
        const std::uint8_t* in = frame.at(0, from);
        for (std::size_t i = 0; i < row; ++i) sums[i] += w[k] * float(in[i]);
      }
    }
  }

  // Then along the rows, back to bytes, four pixels at a time; when
  // enlarging, four that each see one colour are copied.
  constexpr std::uint32_t TOGETHER = 4;
  std::optional<FlatParts> flat;
  if (width >= frame.width && height >= frame.height) flat.emplace(frame);
  Frame result(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* in = &mid[y * row];
    if (flat) flat->rows(down.first[y], down.count[y]);
    std::uint32_t x = 0;
    for (; x + TOGETHER <= width; x += TOGETHER) {
      std::array<const std::uint8_t*, TOGETHER> colours{};
      bool copied = flat.has_value();
      for (std::uint32_t n = 0; n < TOGETHER && copied; ++n)
        copied = (colours[n] = flat->colour(across.first[x + n], across.count[x + n])) != nullptr;
      if (!copied) {
        sum_across<TOGETHER>(in, across, x, result.at(x, y));
        continue;
      }
      std::uint8_t* out = result.at(x, y);
      for (std::uint32_t n = 0; n < TOGETHER; ++n, out += 3)
        out[0] = colours[n][0], out[1] = colours[n][1], out[2] = colours[n][2];
    }
    for (; x < width; ++x) sum_across<1>(in, across, x, result.at(x, y));
  }
  return result;
}

Frame shrink_to_width(const Frame& frame, std::uint32_t width) {
  if (frame.width <= width) return frame;
  auto height = std::uint32_t(std::uint64_t(frame.height) * width / frame.width);
  return resize_lanczos3(frame, width, std::max<std::uint32_t>(height, 1));
}

}  // namespace quarv::picture
