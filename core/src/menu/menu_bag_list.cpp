// The backpack's item list: paging through it with the wheel or by drags
// (noticing its end), the search box, and the game's yellow favorite marks.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/util.h"
#include "image/px.h"
#include "image/reader.h"
#include "menu/menu.h"
#include "rules/rules.h"
#include "run/run_context.h"
#include "vision/vision.h"

namespace quarv::menu {
namespace {

// Moves through the backpack's list one page per call and judges from the picture and the text
// lines what is in sight. scroll_item_list works out the place to scroll from the tab column and
// then calls drag_page or wheel_page; both keep their progress in the caller's BagScroll and
// compare sorted row texts from row_texts to notice that the list stopped moving. After a call
// that returns true, the caller must wait until settle_at and read the screen again before the
// next one. The search box and favorite mark helpers work on a single reading and keep no state.
constexpr double COLUMN_MIN_HEIGHT = 50;
constexpr double ROW_START_SHARE = 0.15;  // of the way from the tab column to the bound
constexpr double OVERLAP_SHARE = 0.7;
// The wheel: steps towards the top, and the notches of a page.
constexpr std::uint32_t TOP_STEPS = 8;
constexpr std::int32_t TOP_NOTCHES = 40;
constexpr std::uint32_t FIRST_NOTCHES = 3;
constexpr std::uint32_t MOST_NOTCHES = 24;
constexpr std::uint32_t WHEEL_PAGES = 30;
constexpr double WHEEL_SETTLE = 0.6;
// Drags on a touch desktop.
constexpr std::uint32_t TOUCH_PAGES = 12;
constexpr double TOUCH_SETTLE = 0.8;
constexpr double TOP_DRAG = 0.25;
constexpr double PAGE_DRAG = 0.7;
// Favorite marks: the fixed column of the mark, and its place left of a count label.
constexpr double MARK_X0 = 1320, MARK_X1 = 1380;
constexpr double MARK_HALF_HEIGHT = 10, MARK_LEFT = 110, MARK_RIGHT = 70, COUNT_REACH = 30;
constexpr double YELLOW_SHARE = 0.4;

bool is_count(const OcrLine& l) { return reader::ITEM_COUNT_RE.match(l.text); }

// Red and green must be high and blue low, with the bytes in that order: 255, 200, 60 passes,
// while white fails on its blue.
bool is_yellow(const std::uint8_t* p) { return p[0] > 200 && p[1] > 150 && p[2] < 150; }

// The negated test also sends NaN to 0. The result may equal size, as it serves as the end of a
// range too: in a width of 1920, -3.2 gives 0, 12.9 gives 12 and 5000 gives 1920.
std::int32_t whole_pixel(double v, std::uint32_t size) {
  if (!(v > 0)) return 0;
  return std::int32_t(std::min(std::trunc(v), double(size)));
}

std::optional<double> first_count_y(const std::vector<OcrLine>& lines) {
  std::optional<double> y;
  for (const OcrLine& l : lines)
    if (is_count(l) && (!y || l.y < *y)) y = l.y;
  return y;
}

// The first of the lines with the smallest y that pass.
template <class Pred>
const OcrLine* topmost(const std::vector<OcrLine>& lines, Pred&& pred) {
  const OcrLine* best = nullptr;
  for (const OcrLine& l : lines)
    if (pred(l) && (!best || l.y < best->y)) best = &l;
  return best;
}

// previous must be sorted for the binary search, which row_texts sees to.
std::size_t rows_in_common(const std::vector<std::string>& rows, const std::vector<std::string>& previous) {
  return std::size_t(std::count_if(rows.begin(), rows.end(), [&](const std::string& r) {
    return std::binary_search(previous.begin(), previous.end(), r);
  }));
}

// The shorter list sets the measure: with 10 rows now and 6 before, 0.7 * 6 = 4.2, so 5 shared
// rows are enough. If either list is empty, 0 >= 0 holds and the answer is true.
bool overlaps_much(const std::vector<std::string>& rows, const std::vector<std::string>& previous) {
  return double(rows_in_common(rows, previous)) >= OVERLAP_SHARE * double(std::min(rows.size(), previous.size()));
}

// Where the list is worked: between the tab column and the bound, across the tabs' height.
struct ListPlace {
  double x = 0, top = 0, bottom = 0, rows_from = 0;
};

// The anchor's own height is added, so the list of heights is never empty. With the anchor as the
// sole label the height is 0 and there is no place to scroll. For an anchor at x 1000 and a bound
// of 1400, the pointer works at x 1200 and rows begin right of 1060.
std::optional<ListPlace> list_place(const FoundLine& anchor, const std::vector<OcrLine>& lines, double bound) {
  std::vector<double> ys = next_tab_label_y(lines, anchor, bound);
  ys.push_back(anchor.y);
  auto [lo, hi] = std::minmax_element(ys.begin(), ys.end());
  if (*hi - *lo < COLUMN_MIN_HEIGHT) return std::nullopt;
  return ListPlace{(anchor.x + bound) / 2, *lo, *hi, anchor.x + ROW_START_SHARE * (bound - anchor.x)};
}

OrFlow<bool> drag_page(RunContext& ctx, BagScroll& state, const ListPlace& at, const std::vector<OcrLine>& lines,
                       double bound) {
  double y30 = at.top + 0.3 * (at.bottom - at.top), y80 = at.top + 0.8 * (at.bottom - at.top);
  if (!state.started) {
    vision::trace(ctx, "bag: not in sight, scrolling to the top");
    // Dragging downwards, from 30% to 80% of the height, pulls the list towards its top. The next
    // page below goes the other way.
    for (int i = 0; i < 3; ++i) FLOW_TRY(ctx.swipe(at.x, y30, at.x, y80, TOP_DRAG));
    state.started = true;
  } else {
    std::vector<const OcrLine*> row_lines;
    for (const OcrLine& l : lines)
      if (at.rows_from < l.x && l.x < bound) row_lines.push_back(&l);
    std::vector<std::string> rows = row_texts(row_lines);
    // Rows that mostly stayed the same mean the last drag no longer moved the list, so this is its
    // end. An empty reading counts as overlap too and also ends the paging. Right after the drags
    // to the top there are no previous rows, so the first page is always taken.
    if (state.previous_rows && overlaps_much(rows, *state.previous_rows)) return false;
    if (++state.pages > TOUCH_PAGES) return false;
    state.previous_rows = std::move(rows);
    vision::trace(ctx, "bag: next page");
    FLOW_TRY(ctx.swipe(at.x, y80, at.x, y30, PAGE_DRAG));
  }
  state.settle_at = util::now_seconds() + TOUCH_SETTLE;
  return true;
}

OrFlow<bool> wheel_page(RunContext& ctx, BagScroll& state, const ListPlace& at, const std::vector<OcrLine>& lines,
                        double bound) {
  std::vector<double> counts;
  for (const OcrLine& l : lines)
    if (is_count(l) && l.x > bound) counts.push_back(l.y);
  // A text belongs to a row if it is closer to a count label than half the smallest gap between
  // neighboring labels, at most 30 pixels. Labels at 400, 444 and 488 give a gap of 44 and a reach
  // of 22; a gap of 80 is cut to 60 and gives 30.
  double reach = 30;
  if (counts.size() >= 2) {
    double gap = std::abs(counts[1] - counts[0]);
    for (std::size_t i = 2; i < counts.size(); ++i) gap = std::min(gap, std::abs(counts[i] - counts[i - 1]));
    reach = std::min(gap, 60.0) / 2;
  }
  std::vector<const OcrLine*> row_lines;
  for (const OcrLine& l : lines)
    if (at.rows_from < l.x && l.x < bound &&
        std::any_of(counts.begin(), counts.end(), [&](double y) { return std::abs(l.y - y) < reach; }))
      row_lines.push_back(&l);
  std::vector<std::string> rows = row_texts(row_lines);
  double wheel_y = (at.top + at.bottom) / 2;
  auto settle = [&] { state.settle_at = util::now_seconds() + WHEEL_SETTLE; };

  if (!state.started) {
    // The top is reached when a wheel step left the rows as they were, or after 8 steps at the
    // latest. This call then goes straight on to the first page down, since the present rows have
    // already been looked at.
    if ((state.top_steps > 0 && state.previous_rows && rows == *state.previous_rows) || state.top_steps >= TOP_STEPS) {
      state.started = true;
      state.notches = FIRST_NOTCHES;
      // Cleared so that the code further down stores the rows now in sight as the first page;
      // after the eighth step the stored ones may be older.
      state.previous_rows.reset();
    } else {
      vision::trace(ctx, "bag: not in sight, scrolling the list to the top");
      ++state.top_steps;
      state.previous_rows = rows;
      FLOW_TRY(ctx.wheel(at.x, wheel_y, TOP_NOTCHES));
      settle();
      return true;
    }
  } else if (state.previous_rows && !state.backed_up) {
    // Unchanged rows mean the wheel had no effect, so the list has ended. An empty reading ends
    // the paging as well.
    if (rows.empty() || rows == *state.previous_rows) return false;
    std::size_t common = rows_in_common(rows, *state.previous_rows);
    // No shared row means the step was larger than what is visible. The list goes back by the same
    // notches, and the step is halved, say from 12 to 6. At one notch it can't get smaller, so the
    // paging simply goes on.
    if (common == 0 && state.notches >= 2) {
      // The page went past rows never seen: back to the last page, with smaller pages.
      FLOW_TRY(ctx.wheel(at.x, wheel_y, std::int32_t(state.notches)));
      state.notches /= 2;
      // previous_rows still holds the page the list returns to. Without this flag the next call
      // would find the same rows and take that for the end of the list.
      state.backed_up = true;
      vision::trace(ctx, fmt::format("bag: rows skipped, back up ({} notches a page now)", state.notches));
      settle();
      return true;
    }
    // Little new came into sight, so the step doubles: 3, 6, 12, then 24 at most. With 10 rows on
    // both pages, 7 shared ones are enough for that.
    if (overlaps_much(rows, *state.previous_rows)) state.notches = std::min(state.notches * 2, MOST_NOTCHES);
    state.previous_rows = rows;
  }

  state.backed_up = false;
  if (!state.previous_rows) state.previous_rows = rows;
  // Only steps down count as pages; the steps to the top and the way back up don't use up the
  // limit.
  if (++state.pages > WHEEL_PAGES) return false;
  vision::trace(ctx, fmt::format("bag: next page ({} notches)", state.notches));
  // Negative notches go down the list, positive ones towards its top.
  FLOW_TRY(ctx.wheel(at.x, wheel_y, -std::int32_t(state.notches)));
  settle();
  return true;
}

}  // namespace

// Sorting and removing duplicates lets two readings be compared with == and searched by
// rows_in_common, whatever order the lines were read in. Texts of one or two bytes after
// normalizing are dropped.
std::vector<std::string> row_texts(const std::vector<const OcrLine*>& lines) {
  std::vector<std::string> rows;
  for (const OcrLine* l : lines) {
    std::string text = rules::normalize(l->text);
    if (text.size() > 2) rows.push_back(std::move(text));
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// A label must lie within 15% of the way from the anchor to the bound, the same share at which the
// rows begin, so a tab's name inside an item row isn't taken for a tab. The anchor's own line is
// included if it was read.
std::vector<double> next_tab_label_y(const std::vector<OcrLine>& lines, const FoundLine& anchor, double bound) {
  std::vector<double> ys;
  double reach = ROW_START_SHARE * (bound - anchor.x);
  for (const OcrLine& l : lines) {
    if (!(std::abs(l.x - anchor.x) < reach)) continue;
    if (std::any_of(BAG_TABS.begin(), BAG_TABS.end(), [&](std::string_view tab) {
          return rules::normalize(tab) == rules::normalize(l.text) || rules::names_match(tab, l.text);
        }))
      ys.push_back(l.y);
  }
  return ys;
}

// False means either the end of the list or that no scrolling was possible; state.started tells
// the caller which. Without an anchor or a second tab label nothing is moved and the state stays
// as it was.
OrFlow<bool> scroll_item_list(RunContext& ctx, BagScroll& state, const std::optional<FoundLine>& anchor,
                              const std::vector<OcrLine>& lines, double bound) {
  if (!anchor) return false;
  std::optional<ListPlace> at = list_place(*anchor, lines, bound);
  if (!at) return false;
  if (ctx.platform.touch) return drag_page(ctx, state, *at, lines, bound);
  return wheel_page(ctx, state, *at, lines, bound);
}

// The click has to come first to give the box the focus, and the wait lets it take effect. The
// answer tells whether the typing went through, not whether the list changed.
OrFlow<bool> type_into_search(RunContext& ctx, double x, double y, std::string_view text) {
  bool touch = ctx.platform.touch;
  FLOW_TRY(ctx.click_at(x, y));
  FLOW_TRY(ctx.sleep(touch ? 0.5 : 0.4));
  bool typed = ctx.desktop->type_text(text);
  if (touch && !typed) {
    // A touch keyboard may come up late.
    FLOW_TRY(ctx.sleep(0.6));
    typed = ctx.desktop->type_text(text);
  }
  FLOW_TRY(ctx.sleep(0.3));
  return typed;
}

// The box lies below Close and above the first item, each with a margin of 20 units. With u = 1,
// Close at 200 and the first count at 400, a line passes between 220 and 380. A missing Close or
// count drops its side of the test.
bool is_search_box_candidate(const OcrLine& line, double bound, const OcrLine* close, double u,
                             std::optional<double> first_count_y) {
  if (!(line.x > bound) || is_count(line)) return false;
  if (close && (line == *close || !(line.y > close->y + 20 * u))) return false;
  return !first_count_y || line.y < *first_count_y - 20 * u;
}

std::optional<Point> find_search_box(const std::vector<OcrLine>& lines, double bound, double u) {
  auto close = std::find_if(lines.begin(), lines.end(),
                            [&](const OcrLine& l) { return unicode::to_lower(l.text) == "close" && l.x > bound; });
  if (close != lines.end()) {
    const OcrLine* below = topmost(lines, [&](const OcrLine& l) {
      return l.x > bound && close->y + 40 * u < l.y && l.y < close->y + 170 * u && !is_count(l);
    });
    if (below) return Point{below->x, below->y};
  }
  const OcrLine* close_line = find_close_line(lines);
  std::optional<double> count_y = first_count_y(lines);
  const OcrLine* box =
      topmost(lines, [&](const OcrLine& l) { return is_search_box_candidate(l, bound, close_line, u, count_y); });
  if (!box) return std::nullopt;
  return Point{box->x, box->y};
}

bool is_search_text_line(const OcrLine& line, double bound, double title_y, double u,
                         std::optional<double> first_count_y) {
  return line.x > bound && title_y + 25 * u < line.y && (!first_count_y || line.y < *first_count_y - 20 * u) &&
         !is_count(line) && !is_close_label(line.text) && reader::TWO_LETTERS_RE.find(line.text);
}

// The pointer leads into lines and is good only as long as they are. Null means there is no title
// to measure from, no text in the box, or just the placeholder.
const OcrLine* search_box_text(const std::vector<OcrLine>& lines, double bound, double u) {
  auto title = std::find_if(lines.begin(), lines.end(), [](const OcrLine& l) { return rules::normalize(l.text) == "backpack"; });
  if (title == lines.end()) return nullptr;
  std::optional<double> count_y = first_count_y(lines);
  const OcrLine* text = topmost(lines, [&](const OcrLine& l) { return is_search_text_line(l, bound, title->y, u, count_y); });
  if (!text || rules::normalize(text->text).starts_with("search")) return nullptr;  // the placeholder
  return text;
}

// A text without letters also equals its own upper case, so the letter pattern has to match too.
// The first hit in reading order wins, not the highest.
const OcrLine* find_caps_search_text(const std::vector<OcrLine>& lines, double bound) {
  for (const OcrLine& l : lines)
    if (l.x > bound && l.text == unicode::to_upper(l.text) && reader::TWO_LETTERS_RE.find(l.text) &&
        unicode::to_lower(l.text) != "close" && !is_count(l))
      return &l;
  return nullptr;
}

// The mark is looked for in a band of 10 units above and below y, and more than 40% of yellow in
// either span is enough. A band or span that lies outside the frame shrinks to nothing and is
// passed over.
bool row_has_favorite_mark(const Frame& frame, const std::vector<OcrLine>& lines, double y, const Layout& layout) {
  double u = layout.calibration.sy * layout.scale;
  std::int32_t y0 = whole_pixel(y - MARK_HALF_HEIGHT * u, frame.height);
  std::int32_t y1 = whole_pixel(y + MARK_HALF_HEIGHT * u, frame.height);
  if (y1 <= y0) return false;
  std::vector<std::pair<double, double>> spans{{layout.screen_x(MARK_X0), layout.screen_x(MARK_X1)}};
  auto count = std::find_if(lines.begin(), lines.end(),
                            [&](const OcrLine& l) { return is_count(l) && std::abs(l.y - y) < COUNT_REACH * u; });
  // The second span follows the count label, in case the fixed column doesn't fit: with u = 1 and
  // the label at x 1490, it runs from 1380 to 1420.
  if (count != lines.end()) spans.emplace_back(count->x - MARK_LEFT * u, count->x - MARK_RIGHT * u);
  for (auto [left, right] : spans) {
    PixelRect box{whole_pixel(left, frame.width), y0, whole_pixel(right, frame.width), y1};
    if (box.x1 <= box.x0) continue;
    if (px::share(frame, box, is_yellow) > YELLOW_SHARE) return true;
  }
  return false;
}

// True only if the rows, from the top, are marked ones followed by unmarked ones, so that the end
// of the favorites is in sight. Marked, marked, unmarked gives true. All marked gives false, as
// more favorites may follow below, and so does an unmarked first row or a marked one after an
// unmarked one. No counts at all give false.
bool favorites_in_sight(const Frame& frame, const std::vector<OcrLine>& lines, double bound, const Layout& layout) {
  std::vector<double> ys;
  for (const OcrLine& l : lines)
    if (is_count(l) && l.x > bound / 2) ys.push_back(l.y);
  std::stable_sort(ys.begin(), ys.end());
  bool any_marked = false, unmarked_seen = false;
  for (std::size_t i = 0; i < ys.size(); ++i) {
    bool marked = row_has_favorite_mark(frame, lines, ys[i], layout);
    if (i == 0 && !marked) return false;
    if (marked && unmarked_seen) return false;
    any_marked |= marked;
    unmarked_seen |= !marked;
  }
  return any_marked && unmarked_seen;
}

}  // namespace quarv::menu
