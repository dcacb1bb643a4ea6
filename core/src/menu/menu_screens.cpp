// What the game leaves on the screen, told from recognised text and pixels:
// save messages, the party screen and its cards, Close labels and the
// backpack's red Close button, the white message box.
#include <algorithm>
#include <array>

#include "base/unicode.h"
#include "image/layout.h"
#include "image/px.h"
#include "image/reader.h"
#include "menu/menu.h"

namespace quarv::menu {
namespace {

constexpr std::array<std::string_view, 4> PARTY_TITLES{"choose a pokemon", "select a pokemon", "choose your next",
                                                       "pokemon party"};
// Close as the recogniser reads it, with the slips it makes.
constexpr std::array<std::string_view, 7> CLOSE_READINGS{"close", "ciose", "c1ose", "cl0se", "close.", "clos", "lose"};

// Cards are wide: between 2 and 5 times as wide as high, well filled.
constexpr double CARD_MIN_ASPECT = 2;
constexpr double CARD_MAX_ASPECT = 5;
// Share of its bounding box a blob must cover, so outlines and thin, scattered shapes drop out.
constexpr double CARD_MIN_FILL = 0.3;
constexpr double WHITE_ROW_SHARE = 0.85;
constexpr double WHITE_BOX_MIN_ROWS = 0.04;

bool close_button_pixel(const std::uint8_t* p) {
  return p[0] >= 216 && p[1] >= 35 && p[1] <= 120 && p[2] >= 25 && p[2] <= 115;
}

// The wide, well-filled patches of a mask: the cards of one colour.
template <class Pred>
void add_cards(const Frame& f, Pred&& pred, bool fainted, std::vector<PartyCard>& cards) {
  // Whole-number limits that scale with the frame: at 1280x720 a card must be wider than 160 and
  // higher than 51 pixels.
  std::int64_t min_w = f.width / 8, min_h = f.height / 14;
  for (const Blob& b : px::find_blobs(px::mask_where(f, px::frame_rect(f), pred))) {
    std::int64_t w = b.width(), h = b.height();
    if (w <= min_w || h <= min_h) continue;
    double aspect = double(w) / double(h);
    // The lower bound is inclusive and the upper one is not: 300x150 gives 2.0 and stays, 300x60
    // gives 5.0 and goes.
    if (aspect < CARD_MIN_ASPECT || aspect >= CARD_MAX_ASPECT) continue;
    if (double(b.count) <= CARD_MIN_FILL * double(w) * double(h)) continue;
    cards.push_back({b.x0, b.y0, b.x1, b.y1, fainted});
  }
}

}  // namespace

bool is_save_message(std::string_view text) {
  std::string lower = unicode::to_lower(text);
  auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  // "Save unsuccessful." passes too, as it contains "successful": a match means the game answered,
  // not that it saved. A wait message counts without the word "save".
  return (has("save") && (has("successful") || has("again") || has("unable"))) || reader::SAVE_WAIT_RE.find(text);
}

bool party_screen_shown(const std::vector<OcrLine>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const OcrLine& line) {
    std::string lower = unicode::to_lower(line.text);
    // The title must open the line, so a sentence that merely mentions it further on does not
    // count.
    return std::any_of(PARTY_TITLES.begin(), PARTY_TITLES.end(),
                       [&](std::string_view title) { return lower.starts_with(title); });
  });
}

bool is_close_label(std::string_view text) {
  std::string lower = unicode::to_lower(text);
  // Compares the whole line, which is what makes a short reading like "lose" usable: "you lose"
  // does not match.
  return std::find(CLOSE_READINGS.begin(), CLOSE_READINGS.end(), lower) != CLOSE_READINGS.end();
}

std::optional<Point> find_red_close_button(const Frame& f, double x, double y) {
  std::int32_t w = std::int32_t(std::min<std::uint32_t>(f.width, INT32_MAX));
  std::int32_t h = std::int32_t(std::min<std::uint32_t>(f.height, INT32_MAX));
  // Looks from x to the right edge, a twelfth of the height above and below y: at height 720 and y
  // 100, rows 40 to 160.
  std::int64_t row = layout::to_i32(y), reach = h / 12;
  PixelRect region{std::clamp(layout::to_i32(x), 0, w), std::int32_t(std::max<std::int64_t>(row - reach, 0)), w,
                   std::int32_t(std::min<std::int64_t>(row + reach, h))};
  // The blob with the most pixels wins, and on a tie the later one. Size limits follow the frame,
  // and a button must be wider than high.
  std::optional<Blob> best;
  for (const Blob& b : px::find_blobs(px::mask_where(f, region, close_button_pixel)))
    if (b.width() > w / 40 && b.width() > b.height() && b.height() > h / 80 && (!best || b.count >= best->count))
      best = b;
  if (!best) return std::nullopt;
  return Point{(best->x0 + best->x1) / 2.0, (best->y0 + best->y1) / 2.0};
}

bool is_card_pixel(const std::uint8_t* p) {
  return p[0] >= 153 && p[0] <= 207 && p[1] >= 196 && p[1] <= 250 && p[2] >= 228;
}

// Its red range ends at 114 and the other card colour's starts at 153, so no pixel counts for
// both.
bool is_fainted_card_pixel(const std::uint8_t* p) { return p[0] >= 60 && p[0] <= 114 && p[1] < 28 && p[2] < 28; }

std::vector<PartyCard> find_party_cards(const Frame& f) {
  std::vector<PartyCard> cards;
  add_cards(f, is_card_pixel, false, cards);
  add_cards(f, is_fainted_card_pixel, true, cards);
  // Grouping below compares a card only with the newest column, which works only when cards come
  // from left to right.
  std::stable_sort(cards.begin(), cards.end(), [](const PartyCard& a, const PartyCard& b) { return a.x0 < b.x0; });

  std::vector<std::vector<PartyCard>> columns;
  std::int64_t apart = f.width / 10;
  for (const PartyCard& card : cards) {
    // Measured from the column's first card, not the previous one, so small offsets cannot add up.
    // At width 1280 the gap is 128: cards at 100 and 110 share a column, one at 640 starts the
    // next.
    if (columns.empty() || std::abs(std::int64_t(card.x0) - columns.back().front().x0) >= apart)
      columns.emplace_back();
    columns.back().push_back(card);
  }
  std::vector<PartyCard> ordered;
  for (auto& column : columns) {
    std::stable_sort(column.begin(), column.end(), [](const PartyCard& a, const PartyCard& b) { return a.y0 < b.y0; });
    ordered.insert(ordered.end(), column.begin(), column.end());
  }
  return ordered;
}

std::optional<Point> find_white_box(const Frame& f) {
  std::int64_t w = f.width, h = f.height;
  auto x0 = std::int32_t(3 * w / 10), x1 = std::int32_t(7 * w / 10);
  std::optional<std::int32_t> first, last;
  std::int64_t rows = 0;
  // Scans only the lower 40% of the frame, and of each row the middle 40%, so white elsewhere has
  // no effect.
  for (auto y = std::int32_t(6 * h / 10); y < h; ++y) {
    if (px::share(f, {x0, y, x1, y + 1}, [](const std::uint8_t* p) { return std::min({p[0], p[1], p[2]}) > 225; }) <=
        WHITE_ROW_SHARE)
      continue;
    if (!first) first = y;
    last = y;
    ++rows;
  }
  // White rows are counted even when not adjacent. At height 720 at least 29 are needed. An empty
  // frame also returns here, so both row numbers are set below.
  if (double(rows) <= WHITE_BOX_MIN_ROWS * double(h)) return std::nullopt;
  // x is always the frame's middle; y lies halfway between the outermost white rows, 549.5 for
  // rows 500 to 599.
  return Point{0.5 * double(w), 0.5 * (*first + *last)};
}

}  // namespace quarv::menu
