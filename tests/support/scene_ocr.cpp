#include "support/scene_ocr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

#include "base/unicode.h"
#include "image/picture.h"
#include "image/px.h"

namespace quarv::test {
namespace {

// The row canvases' frame of background.
constexpr std::uint32_t PAD = 20;
// Colour compared at flat pixels of a shrunk image, per channel.
constexpr int FLAT_TOLERANCE = 12;
// The mean difference (largest channel) a shrunk image may keep from its
// region: up to 5 where it was cut (thin lines suffer most from the
// resampling), more a pixel beside it.
constexpr double COLOUR_SCORE_LIMIT = 8;
// The share of clear mask pixels that may disagree with the region's mask:
// about 0.01 where it was cut.
constexpr double MASK_SCORE_LIMIT = 0.05;
// Positions that pass the samples are ranked by a score over every third
// pixel of every third row, which may exceed the limit by half.
constexpr std::uint32_t RANKING_STEP = 3;
constexpr double RANKING_SLACK = 1.5;
// Samples of a shrunk image that may disagree at the right position, beyond
// the first ones, which must all agree.
constexpr int SAMPLE_MISSES = 3;
constexpr std::size_t SURE_SAMPLES = 4;
// A mask this close to the region's needs no look for a better one.
constexpr double MASK_SURE_SCORE = 0.02;
constexpr std::size_t MAX_SAMPLES = 64;
// The text rules.
constexpr double HEIGHT_INSIDE = 0.7;
constexpr double COLOUR_CONTRAST = 40;
constexpr double MASK_INK_SHARE = 0.1;

// A pixel of an image to compare with the frame: where it is, and its byte
// offset from a position on the frame once the frame is known.
struct Sample {
  std::uint32_t x, y;
  std::array<std::uint8_t, 3> rgb;
  bool ink = false;  // on a mask
  std::size_t offset = 0;
};

void set_offsets(std::vector<Sample>& samples, const Frame& frame) {
  for (Sample& s : samples) s.offset = frame.offset(s.x, s.y);
}

// Where an image shows a part of a scene.
struct SceneView {
  PixelRect region;  // on the scene's frame
  PixelRect inner;   // where that region lies in the image
  bool mask = false; // a black-on-white mask rather than the colours
};

// How an image may show the frame: the part of the image that does and the
// factor it was enlarged by.
struct Guess {
  PixelRect inner;
  bool mask;
  double factor;
};

int channel_diff(const std::uint8_t* a, const std::uint8_t* b) {
  return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// Whether every pixel within `radius` is within `tolerance` of this one.
bool flat_at(const Frame& f, std::uint32_t x, std::uint32_t y, int radius, int tolerance) {
  const std::uint8_t* c = f.at(x, y);
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      std::int64_t qx = std::int64_t(x) + dx, qy = std::int64_t(y) + dy;
      if (qx < 0 || qy < 0 || qx >= f.width || qy >= f.height) return false;
      if (channel_diff(c, f.at(std::uint32_t(qx), std::uint32_t(qy))) > tolerance) return false;
    }
  return true;
}

// Up to `limit` of the points, spread evenly over the list.
template <class T>
void take_spread(const std::vector<T>& from, std::size_t limit, std::vector<T>& to) {
  std::size_t n = std::min(limit, from.size());
  for (std::size_t i = 0; i < n; ++i) to.push_back(from[n == 1 ? 0 : i * (from.size() - 1) / (n - 1)]);
}

// Pixels to test first: the rarest colours come first, a few of each colour,
// so that a wrong position fails at once and a right one is pinned down.
std::vector<Sample> colour_samples(const Frame& d, bool flat_only) {
  // A grid of some ten thousand pixels is plenty to choose from.
  auto step = std::uint32_t(std::max(1.0, std::sqrt(double(d.width) * d.height / 1e4)));
  std::map<int, std::vector<Sample>> by_colour;
  for (std::uint32_t y = 0; y < d.height; y += step)
    for (std::uint32_t x = 0; x < d.width; x += step) {
      if (flat_only && !flat_at(d, x, y, 2, 3)) continue;
      const std::uint8_t* p = d.at(x, y);
      by_colour[(p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4)].push_back({x, y, {p[0], p[1], p[2]}});
    }
  std::vector<const std::vector<Sample>*> colours;
  for (const auto& [key, list] : by_colour) colours.push_back(&list);
  std::stable_sort(colours.begin(), colours.end(), [](auto a, auto b) { return a->size() < b->size(); });
  // A few of each colour, and what is left spread over the colours to come.
  std::vector<Sample> samples;
  for (std::size_t i = 0; i < colours.size() && samples.size() < MAX_SAMPLES; ++i) {
    std::size_t share = (MAX_SAMPLES - samples.size()) / (colours.size() - i);
    take_spread(*colours[i], std::max<std::size_t>(share, std::min<std::size_t>(6, MAX_SAMPLES - samples.size())),
                samples);
  }
  return samples;
}

// The mean largest-channel difference of the image at the position, over
// every `step`th pixel of every `step`th row, or more than `limit` as soon as
// it is clear the mean will exceed it.
double colour_score(const Frame& frame, const Frame& d, std::uint32_t x0, std::uint32_t y0, double limit,
                    std::uint32_t step) {
  double sum = 0, pixels = 0;
  for (std::uint32_t y = step / 2; y < d.height; y += step) {
    for (std::uint32_t x = step / 2; x < d.width; x += step, ++pixels)
      sum += channel_diff(frame.at(x0 + x, y0 + y), d.at(x, y));
    if (sum > limit * double(d.width / step + 1) * double(d.height / step + 1)) return limit + 1;
  }
  return pixels == 0 ? limit + 1 : sum / pixels;
}

// Calls `try_at` with the pixel of every position of a w x h region on the
// scene's frame that holds the centre of a line's ink, rows from the top; it
// answers false to stop. Other regions cannot show a line, so they need no
// look.
template <class F>
void each_position(const Painted& scene, std::uint32_t w, std::uint32_t h, F&& try_at) {
  const Frame& frame = scene.frame;
  if (w == 0 || h == 0 || w > frame.width || h > frame.height) return;
  std::int64_t nx = frame.width - w + 1, ny = frame.height - h + 1;
  std::vector<std::uint8_t> wanted(std::size_t(nx * ny), 0);
  for (const TextItem& t : scene.texts) {
    if (t.ink.empty()) continue;
    // A pixel more than the centre needs on each side, for its rounding.
    auto cx = std::int64_t(std::floor((t.ink.x0 + t.ink.x1) / 2.0));
    auto cy = std::int64_t(std::floor((t.ink.y0 + t.ink.y1) / 2.0));
    std::int64_t x0 = std::max<std::int64_t>(0, cx - w), x1 = std::min(nx - 1, cx);
    for (std::int64_t y = std::max<std::int64_t>(0, cy - h); y <= std::min(ny - 1, cy); ++y)
      for (std::int64_t x = x0; x <= x1; ++x) wanted[std::size_t(y * nx + x)] = 1;
  }
  const std::uint8_t* flag = wanted.data();
  for (std::int64_t y = 0; y < ny; ++y) {
    const std::uint8_t* p = frame.at(0, std::uint32_t(y));
    for (std::int64_t x = 0; x < nx; ++x, p += 3, ++flag)
      if (*flag && !try_at(p, std::uint32_t(x), std::uint32_t(y))) return;
  }
}

// Whether the samples agree with the frame: the first `sure` of them all, the
// others but for at most `misses`.
template <class Agrees>
bool samples_pass(const std::vector<Sample>& samples, std::size_t sure, int misses, Agrees&& agrees) {
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (!agrees(samples[i]) && (i < sure || --misses < 0)) return false;
  return true;
}

PixelRect at_position(std::uint32_t x, std::uint32_t y, const Frame& d) {
  return {std::int32_t(x), std::int32_t(y), std::int32_t(x + d.width), std::int32_t(y + d.height)};
}

// The best of the positions that pass the samples, by a score over a grid of
// the image's pixels; then the whole image must agree as well.
std::optional<PixelRect> find_colour(const Painted& scene, const Frame& d, bool exact) {
  const Frame& frame = scene.frame;
  std::vector<Sample> samples = colour_samples(d, !exact);
  if (samples.empty()) samples = colour_samples(d, false);
  set_offsets(samples, frame);
  int tolerance = exact ? 0 : FLAT_TOLERANCE, misses = exact ? 0 : SAMPLE_MISSES;
  double limit = exact ? 0 : COLOUR_SCORE_LIMIT;
  double best = RANKING_SLACK * limit;
  std::optional<std::array<std::uint32_t, 2>> found;
  each_position(scene, d.width, d.height, [&](const std::uint8_t* at, std::uint32_t x, std::uint32_t y) {
    bool pass = samples_pass(samples, SURE_SAMPLES, misses, [&](const Sample& s) {
      const std::uint8_t* p = at + s.offset;
      return std::abs(p[0] - s.rgb[0]) <= tolerance && std::abs(p[1] - s.rgb[1]) <= tolerance &&
             std::abs(p[2] - s.rgb[2]) <= tolerance;
    });
    if (!pass) return true;
    double score = colour_score(frame, d, x, y, best, exact ? 1 : RANKING_STEP);
    if (score <= best && (!found || score < best)) {
      best = score;
      found = {x, y};
    }
    return !(found && best == 0);
  });
  if (!found || colour_score(frame, d, (*found)[0], (*found)[1], limit, 1) > limit) return std::nullopt;
  return at_position((*found)[0], (*found)[1], d);
}

// The masks' rules, as the row reader states them.
bool saturated(const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 50; }
bool far_from(const std::uint8_t* p, const std::array<int, 3>& m) {
  return std::abs(p[0] - m[0]) > 40 || std::abs(p[1] - m[1]) > 40 || std::abs(p[2] - m[2]) > 40;
}

// The share of the shrunk mask's clear pixels that disagree with the rule's
// mask of the region, over every `step`th pixel of every `step`th row, or
// more than `limit` as soon as it is clear the share will exceed it.
template <class Ink>
double mask_score(const Frame& frame, const Frame& d, std::uint32_t x0, std::uint32_t y0, double limit,
                  std::uint32_t step, Ink&& ink) {
  auto is_clear = [](int v) { return v < 64 || v > 192; };
  std::uint64_t clear = 0, wrong = 0;
  for (std::uint32_t y = step / 2; y < d.height; y += step)
    for (std::uint32_t x = step / 2; x < d.width; x += step) clear += is_clear(d.at(x, y)[0]) ? 1 : 0;
  if (clear == 0) return limit + 1;
  auto budget = std::uint64_t(limit * double(clear));
  for (std::uint32_t y = step / 2; y < d.height; y += step) {
    for (std::uint32_t x = step / 2; x < d.width; x += step) {
      int v = d.at(x, y)[0];
      if (is_clear(v)) wrong += (v < 64) != ink(frame.at(x0 + x, y0 + y)) ? 1 : 0;
    }
    if (wrong > budget) return limit + 1;
  }
  return double(wrong) / double(clear);
}

// The median colour of the frame under the paper samples: the background.
std::array<int, 3> paper_colour(const std::uint8_t* at, const std::vector<Sample>& samples) {
  std::array<int, 3> m{};
  std::vector<int> values;
  for (int c = 0; c < 3; ++c) {
    values.clear();
    for (const Sample& s : samples)
      if (!s.ink) values.push_back(at[s.offset + std::size_t(c)]);
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    m[c] = values[values.size() / 2];
  }
  return m;
}

// Samples of a mask: ink and paper in turn, so that a place all ink or all
// paper fails at once, and those amid their own kind first. Ink may be thin
// at small sizes, so any dark pixel serves after those.
std::vector<Sample> mask_samples(const Frame& d) {
  std::vector<Sample> kinds[2][2];  // [ink][amid its kind]
  for (std::uint32_t y = 0; y < d.height; ++y)
    for (std::uint32_t x = 0; x < d.width; ++x) {
      const std::uint8_t* p = d.at(x, y);
      bool ink = p[0] < 64;
      if (!ink && p[0] <= 192) continue;
      kinds[ink][flat_at(d, x, y, 1, 63)].push_back({x, y, {p[0], p[1], p[2]}, ink});
    }
  // No ink: nothing could be read, wherever it is; no paper: no place to tell.
  if ((kinds[1][0].empty() && kinds[1][1].empty()) || kinds[0][1].empty()) return {};
  std::vector<Sample> ink, paper, samples;
  take_spread(kinds[1][1], SURE_SAMPLES / 2, ink);
  take_spread(kinds[1][0], MAX_SAMPLES / 2 - ink.size(), ink);
  take_spread(kinds[0][1], MAX_SAMPLES / 2, paper);
  for (std::size_t i = 0; i < std::max(ink.size(), paper.size()); ++i) {
    if (i < paper.size()) samples.push_back(paper[i]);
    if (i < ink.size()) samples.push_back(ink[i]);
  }
  return samples;
}

std::optional<PixelRect> find_mask(const Painted& scene, const Frame& d) {
  const Frame& frame = scene.frame;
  std::vector<Sample> samples = mask_samples(d);
  if (samples.empty()) return std::nullopt;
  set_offsets(samples, frame);
  // Ranked by the score over a grid; the best must agree over the whole image.
  struct Best {
    std::uint32_t x, y;
    bool far;
  };
  std::optional<Best> found;
  double best = RANKING_SLACK * MASK_SCORE_LIMIT;
  auto rule = [](bool far, const std::array<int, 3>& background) {
    return [far, background](const std::uint8_t* p) { return far ? far_from(p, background) : saturated(p); };
  };
  for (bool far : {false, true}) {
    each_position(scene, d.width, d.height, [&](const std::uint8_t* at, std::uint32_t x, std::uint32_t y) {
      // The background's colour, for "far", from the first paper pixel.
      const std::uint8_t* b = at + samples[0].offset;
      std::array<int, 3> m{b[0], b[1], b[2]};
      bool pass = samples_pass(samples, SURE_SAMPLES, SAMPLE_MISSES, [&](const Sample& s) {
        const std::uint8_t* p = at + s.offset;
        return (far ? far_from(p, m) : saturated(p)) == s.ink;
      });
      if (!pass) return true;
      double score = mask_score(frame, d, x, y, best, RANKING_STEP, rule(far, paper_colour(at, samples)));
      if (score < best) {
        best = score;
        found = Best{x, y, far};
      }
      return true;
    });
    if (found && best < MASK_SURE_SCORE) break;
  }
  if (!found) return std::nullopt;
  const std::uint8_t* at = frame.at(found->x, found->y);
  if (mask_score(frame, d, found->x, found->y, MASK_SCORE_LIMIT, 1, rule(found->far, paper_colour(at, samples))) >
      MASK_SCORE_LIMIT)
    return std::nullopt;
  return at_position(found->x, found->y, d);
}

bool uniform_border(const Frame& image, std::uint32_t pad) {
  if (image.width <= 2 * pad || image.height <= 2 * pad) return false;
  const std::uint8_t* c = image.at(0, 0);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    bool edge_row = y < pad || y >= image.height - pad;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      if (!edge_row && x == pad) x = image.width - pad;
      if (channel_diff(c, image.at(x, y)) != 0) return false;
    }
  }
  return true;
}

bool grey_only(const Frame& image) {
  for (std::size_t i = 0; i < image.pixels.size(); i += 3)
    if (image.pixels[i] != image.pixels[i + 1] || image.pixels[i] != image.pixels[i + 2]) return false;
  return true;
}

std::vector<Guess> guesses(const Painted& scene, const Frame& image) {
  double s = scene.layout.scale, up = s < 1 ? 1 / s : 1;
  PixelRect whole = px::frame_rect(image);
  // A crop as it is is quickly told: it matches exactly or soon not at all.
  std::vector<Guess> list{{whole, false, 1}};
  if (uniform_border(image, PAD)) {
    PixelRect inner{std::int32_t(PAD), std::int32_t(PAD), std::int32_t(image.width - PAD),
                    std::int32_t(image.height - PAD)};
    const std::uint8_t* c = image.at(0, 0);
    if (c[0] == 255 && c[1] == 255 && c[2] == 255 && grey_only(image)) list.push_back({inner, true, 3 * up});
    list.push_back({inner, false, 2 * up});
  }
  if (up > 1.01) list.push_back({whole, false, up});
  return list;
}

std::optional<SceneView> try_guess(const Painted& scene, const Frame& image, const Guess& g) {
  Frame part = px::crop(image, g.inner);
  Frame d = part;
  if (g.factor != 1) {
    auto w = std::uint32_t(std::lround(part.width / g.factor));
    auto h = std::uint32_t(std::lround(part.height / g.factor));
    d = picture::resize_lanczos3(part, w, h);
  }
  if (d.empty()) return std::nullopt;
  std::optional<PixelRect> region = g.mask ? find_mask(scene, d) : find_colour(scene, d, g.factor == 1);
  if (!region) return std::nullopt;
  return SceneView{*region, g.inner, g.mask};
}

// The part of a line that the region shows: its visible characters and their ink.
struct Visible {
  std::string text;
  PixelRect ink;
};

std::optional<Visible> visible_part(const TextItem& item, PixelRect r) {
  const PixelRect& ink = item.ink;
  if (ink.empty()) return std::nullopt;
  double cx = (ink.x0 + ink.x1) / 2.0, cy = (ink.y0 + ink.y1) / 2.0;
  if (cx < r.x0 || cx >= r.x1 || cy < r.y0 || cy >= r.y1) return std::nullopt;
  if (std::min(ink.y1, r.y1) - std::max(ink.y0, r.y0) < HEIGHT_INSIDE * ink.height()) return std::nullopt;
  std::u32string chars = unicode::decode(item.text), kept;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    double centre = ink.x0 + (double(i) + 0.5) * ink.width() / double(chars.size());
    if (centre >= r.x0 && centre < r.x1) kept += chars[i];
  }
  std::string text(unicode::trim(unicode::encode(kept)));
  if (text.empty()) return std::nullopt;
  PixelRect shown{std::max(ink.x0, r.x0), std::max(ink.y0, r.y0), std::min(ink.x1, r.x1), std::min(ink.y1, r.y1)};
  return Visible{text, shown};
}

// A box of the frame in the image's pixels.
struct Mapped {
  double x0, y0, x1, y1;
};

Mapped to_image(PixelRect box, const SceneView& v) {
  double kx = double(v.inner.width()) / v.region.width(), ky = double(v.inner.height()) / v.region.height();
  return {v.inner.x0 + (box.x0 - v.region.x0) * kx, v.inner.y0 + (box.y0 - v.region.y0) * ky,
          v.inner.x0 + (box.x1 - v.region.x0) * kx, v.inner.y0 + (box.y1 - v.region.y0) * ky};
}

bool legible(const Frame& image, const Mapped& m, bool mask) {
  PixelRect r = px::clamp_rect({std::int32_t(std::floor(m.x0)), std::int32_t(std::floor(m.y0)),
                                std::int32_t(std::ceil(m.x1)), std::int32_t(std::ceil(m.y1))},
                               image.width, image.height);
  if (mask) return px::share(image, r, [](const std::uint8_t* p) { return p[0] < 128; }) >= MASK_INK_SHARE;
  std::vector<double> light;
  px::for_each_pixel(image, r, [&](const std::uint8_t* p) {
    light.push_back(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
  });
  if (light.empty()) return false;
  std::sort(light.begin(), light.end());
  return light[light.size() * 9 / 10] - light[light.size() / 10] >= COLOUR_CONTRAST;
}

struct Found {
  std::string text;
  Mapped box;
  double cx() const { return (box.x0 + box.x1) / 2; }
  double cy() const { return (box.y0 + box.y1) / 2; }
};

// Rows from the top, each from the left: a line belongs to the row of the
// first line whose height its centre falls in.
void reading_order(std::vector<Found>& lines) {
  std::stable_sort(lines.begin(), lines.end(), [](const Found& a, const Found& b) { return a.cy() < b.cy(); });
  for (std::size_t start = 0; start < lines.size();) {
    std::size_t end = start + 1;
    while (end < lines.size() && lines[end].cy() < lines[start].box.y1) ++end;
    std::stable_sort(lines.begin() + std::ptrdiff_t(start), lines.begin() + std::ptrdiff_t(end),
                     [](const Found& a, const Found& b) { return a.cx() < b.cx(); });
    start = end;
  }
}

bool uniform(const Frame& image) {
  for (std::size_t i = 3; i < image.pixels.size(); ++i)
    if (image.pixels[i] != image.pixels[i % 3]) return false;
  return true;
}

std::optional<SceneView> find_scene_view(const Painted& scene, const Frame& image) {
  // An image of one colour shows no text, wherever it was taken.
  if (image.empty() || !picture::is_whole(image) || uniform(image)) return std::nullopt;
  for (const Guess& g : guesses(scene, image))
    if (auto view = try_guess(scene, image, g)) return view;
  return std::nullopt;
}

}  // namespace

std::vector<OcrLine> read_scene_text(const Painted& scene, const Frame& image) {
  std::optional<SceneView> view = find_scene_view(scene, image);
  if (!view) return {};
  std::vector<Found> found;
  for (const TextItem& item : scene.texts) {
    std::optional<Visible> part = visible_part(item, view->region);
    if (!part) continue;
    Mapped box = to_image(part->ink, *view);
    if (legible(image, box, view->mask)) found.push_back({part->text, box});
  }
  reading_order(found);
  std::vector<OcrLine> lines;
  for (const Found& f : found) lines.push_back({f.text, f.cx() / image.width, f.cy() / image.height});
  return lines;
}

}  // namespace quarv::test
