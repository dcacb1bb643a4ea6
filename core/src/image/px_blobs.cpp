// Connected patches by runs: one pass cuts the mask into runs of true bits, a
// union-find joins runs of neighbouring rows that share a column, and a last
// pass over the runs builds the boxes.
#include <algorithm>

#include "image/px.h"

namespace quarv::px {
namespace {

struct Run {
  std::uint32_t start, end, row;  // columns [start, end) of mask row `row`
};

struct Forest {
  std::vector<std::uint32_t> parent;

  explicit Forest(std::size_t n) : parent(n) {
    for (std::size_t i = 0; i < n; ++i) parent[i] = std::uint32_t(i);
  }
  std::uint32_t find(std::uint32_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  }
  // The smaller root wins, so every set's root is its first run in row order.
  void join(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (a < b) std::swap(a, b);
    parent[a] = b;
  }
};

// The runs row by row, and where each row's runs begin (one extra entry at the end).
void cut_runs(const Mask& m, std::vector<Run>& runs, std::vector<std::size_t>& row_first) {
  row_first.reserve(std::size_t(m.height) + 1);
  for (std::uint32_t j = 0; j < m.height; ++j) {
    row_first.push_back(runs.size());
    const std::uint8_t* bits = m.bits.data() + std::size_t(j) * m.width;
    std::uint32_t i = 0;
    while (i < m.width) {
      while (i < m.width && !bits[i]) ++i;
      if (i == m.width) break;
      std::uint32_t start = i;
      while (i < m.width && bits[i]) ++i;
      runs.push_back({start, i, j});
    }
  }
  row_first.push_back(runs.size());
}

}  // namespace

std::vector<Blob> find_blobs(const Mask& mask) {
  std::vector<Run> runs;
  std::vector<std::size_t> row_first;
  cut_runs(mask, runs, row_first);
  if (runs.empty()) return {};

  Forest forest(runs.size());
  for (std::uint32_t j = 0; j + 1 < mask.height; ++j) {
    std::size_t u = row_first[j], u_end = row_first[j + 1];
    std::size_t l = row_first[j + 1], l_end = row_first[j + 2];
    while (u < u_end && l < l_end) {
      const Run &up = runs[u], &low = runs[l];
      if (low.start < up.end && up.start < low.end) forest.join(std::uint32_t(u), std::uint32_t(l));
      if (up.end < low.end)
        ++u;
      else
        ++l;
    }
  }

  std::vector<Blob> blobs;
  std::vector<std::size_t> blob_of(runs.size());
  for (std::uint32_t r = 0; r < runs.size(); ++r) {
    const Run& run = runs[r];
    std::int32_t x0 = mask.x0 + std::int32_t(run.start), x1 = mask.x0 + std::int32_t(run.end);
    std::int32_t y0 = mask.y0 + std::int32_t(run.row);
    std::uint32_t root = forest.find(r);
    if (root == r) {
      blob_of[r] = blobs.size();
      blobs.push_back({x0, y0, x1, y0 + 1, 0});
    }
    Blob& b = blobs[blob_of[root]];
    b.x0 = std::min(b.x0, x0);
    b.y0 = std::min(b.y0, y0);
    b.x1 = std::max(b.x1, x1);
    b.y1 = std::max(b.y1, y0 + 1);
    b.count += run.end - run.start;
  }
  return blobs;
}

namespace blobs_detail {

namespace {
std::uint64_t key(const Tracer::Run& run) {
  return (std::uint64_t(std::uint32_t(run[2])) << 32) | std::uint32_t(run[0]);
}
}  // namespace

bool Tracer::seen(const Run& run) const { return seen_.count(key(run)) > 0; }

void Tracer::start(const Run& run) {
  blob_ = {run[0], run[2], run[1], run[2] + 1, 0};
  first_ = {run[2], run[0]};
  add(run);
}

void Tracer::add(const Run& run) {
  if (!seen_.insert(key(run)).second) return;
  todo_.push_back(run);
  blob_.x0 = std::min(blob_.x0, run[0]);
  blob_.x1 = std::max(blob_.x1, run[1]);
  blob_.y0 = std::min(blob_.y0, run[2]);
  blob_.y1 = std::max(blob_.y1, run[2] + 1);
  blob_.count += std::uint64_t(run[1] - run[0]);
  first_ = std::min(first_, std::array<std::int32_t, 2>{run[2], run[0]});
}

std::optional<Tracer::Run> Tracer::next() {
  if (todo_.empty()) return std::nullopt;
  Run run = todo_.back();
  todo_.pop_back();
  return run;
}

void Tracer::finish(std::int32_t min_height) {
  if (blob_.height() >= min_height) kept_.push_back({first_, blob_});
}

std::vector<Blob> Tracer::blobs() {
  std::sort(kept_.begin(), kept_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Blob> out;
  for (const auto& [first, blob] : kept_) out.push_back(blob);
  return out;
}

}  // namespace blobs_detail

}  // namespace quarv::px
