// The backpack's screen tests that are not about its item list: where a tab
// is (read, or worked out from the tabs around it), whether the title stands
// still, the green Use button, the target's card and the small line tests.
#include <algorithm>
#include <cmath>

#include "base/unicode.h"
#include "image/px.h"
#include "image/reader.h"
#include "menu/menu.h"
#include "rules/rules.h"

namespace quarv::menu {
namespace {

// Given in the layout's own units, so it must go through screen_x, as in list_bound, before it is
// compared with a line's x.
constexpr double LIST_BOUND_X = 1100;
// Tab 0 stands this many tab pitches below the title.
constexpr double FIRST_TAB_PITCHES = 1.7397078353253652;
// Without a tab read: the first row of the right-hand panel below Close
// stands this many pitches below the title, and the tab column this far left.
constexpr double PANEL_ROW_PITCHES = 1.3678618857901728;
constexpr double TAB_COLUMN_LEFT = 0.4913678618857902;
constexpr double TAB_COLUMN_SHARE = 0.04;  // of the screen's width
// Pixels, with the movement across and down added together.
constexpr double TITLE_STEADY = 4.0;

// The pointer leads into the caller's vector, so it holds only while that vector lives unchanged.
// The first match wins, and null means no title was read.
const OcrLine* title_line(const std::vector<OcrLine>& lines) {
  for (const OcrLine& l : lines)
    if (rules::normalize(l.text) == "backpack") return &l;
  return nullptr;
}

bool reads_as_tab(std::string_view entry, std::string_view text) {
  return rules::normalize(entry) == rules::normalize(text) || rules::names_match(entry, text);
}

// pred gets the text already lower-cased, so the phrases it looks for must be written in lower
// case.
template <class Pred>
bool any_line(const std::vector<OcrLine>& lines, Pred&& pred) {
  return std::any_of(lines.begin(), lines.end(), [&](const OcrLine& l) { return pred(unicode::to_lower(l.text)); });
}

std::optional<std::size_t> tab_index(std::string_view tab) {
  std::string lower = unicode::to_lower(tab);
  for (std::size_t i = 0; i < BAG_TABS.size(); ++i)
    if (unicode::to_lower(BAG_TABS[i]) == lower) return i;
  return std::nullopt;
}

// The list must not be empty, or the even branch would index before its start. An even count takes
// the mean of the middle two: {10, 12, 13, 40} gives 12.5, so one stray value barely moves the
// result.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

const Regex& item_outcome_re() {
  static const Regex re(R"((?i)restored|recovered|effect|healed|was used|can't be used)");
  return re;
}

double list_bound(const Layout& layout) { return layout.screen_x(LIST_BOUND_X); }

// A line yields at most one pair, for the first tab in table order that it matches, but two lines
// reading alike yield two pairs with the same index. The pointers lead into lines.
std::vector<std::pair<std::size_t, const OcrLine*>> next_tab_label(const std::vector<OcrLine>& lines, double bound) {
  std::vector<std::pair<std::size_t, const OcrLine*>> labels;
  for (const OcrLine& l : lines) {
    if (!(l.x < bound)) continue;
    for (std::size_t i = 0; i < BAG_TABS.size(); ++i)
      if (reads_as_tab(BAG_TABS[i], l.text)) {
        labels.emplace_back(i, &l);
        break;
      }
  }
  return labels;
}

// A tab's y is the title's y plus (tab + FIRST_TAB_PITCHES) pitches, so one known tab fixes the
// pitch. With the title at y 100 and tab 2 read at 324.4, the pitch is 224.4 / 3.7397 = 60, which
// puts tab 0 at 204.4.
std::optional<FoundLine> tab_by_spacing(const std::vector<OcrLine>& lines, std::size_t tab,
                                        std::optional<std::pair<std::size_t, OcrLine>> anchor, double bound) {
  const OcrLine* title = title_line(lines);
  if (!title || tab >= BAG_TABS.size()) return std::nullopt;
  double pitch = 0, x = 0;
  if (anchor) {
    pitch = (anchor->second.y - title->y) / (double(anchor->first) + FIRST_TAB_PITCHES);
    x = anchor->second.x;
  } else {
    auto close = std::find_if(lines.begin(), lines.end(),
                              [&](const OcrLine& l) { return unicode::to_lower(l.text) == "close" && l.x > bound; });
    if (close == lines.end()) return std::nullopt;
    const OcrLine* row = nullptr;
    // Takes the topmost line that is clearly below Close yet still near it: with Close 1000 pixels
    // right of the title, the row must start less than 200 pixels down. Item counts are passed
    // over, since the pitch is measured from this row.
    for (const OcrLine& l : lines)
      if (l.x > bound && close->y + 5 < l.y && l.y - close->y < 0.2 * (close->x - title->x) &&
          !reader::ITEM_COUNT_RE.match(l.text) && (!row || l.y < row->y))
        row = &l;
    if (!row) return std::nullopt;
    pitch = (row->y - title->y) / PANEL_ROW_PITCHES;
    x = title->x - TAB_COLUMN_LEFT * pitch;
  }
  // Written as a negation so that NaN is refused too, along with the zero or negative pitch that
  // an anchor or row at or above the title would give.
  if (!(pitch > 0)) return std::nullopt;
  return FoundLine{std::string(BAG_TABS[tab]), x, title->y + (double(tab) + FIRST_TAB_PITCHES) * pitch};
}

// Tries the most direct evidence first: the tab's own label, then a line fitted through other
// labels, then the spacing from a single label, and with no label at all the spacing from the
// right-hand panel. The place returned may therefore be an estimate, with text taken from the
// table instead of the screen.
std::optional<FoundLine> find_bag_tab(const std::vector<OcrLine>& lines, std::string_view tab, double bound,
                                      std::uint32_t width) {
  std::optional<std::size_t> index = tab_index(tab);
  if (!index) {
    // A tab the table does not know is only ever read, never worked out.
    std::string lower = unicode::to_lower(tab);
    for (const OcrLine& l : lines)
      if (unicode::to_lower(l.text) == lower) return FoundLine{l.text, l.x, l.y};
    return std::nullopt;
  }
  const OcrLine* title = title_line(lines);
  // Labels must also lie left of the title when it was read. The spacing fallback still gets the
  // full bound, because it looks for Close to the right of it.
  double column_bound = title ? std::min(bound, title->x) : bound;
  auto labels = next_tab_label(lines, column_bound);
  if (labels.empty()) return tab_by_spacing(lines, *index, std::nullopt, bound);

  // The leftmost label sets the column, and matches too far right of it are dropped: at a width of
  // 1920 the limit is 76.8 pixels. With a width above zero the leftmost label passes its own test,
  // so column[0] exists below.
  double left = labels.front().second->x;
  for (const auto& [i, l] : labels) left = std::min(left, l->x);
  std::vector<std::pair<std::size_t, const OcrLine*>> column;
  for (const auto& label : labels)
    if (std::abs(label.second->x - left) < TAB_COLUMN_SHARE * width) column.push_back(label);

  for (const auto& [i, l] : column)
    if (i == *index) return FoundLine{l->text, l->x, l->y};

  // Repeated readings of one tab give no spacing between tabs, and sxx below would be zero. They
  // count as a single anchor instead.
  bool several = std::any_of(column.begin(), column.end(), [&](const auto& c) { return c.first != column[0].first; });
  if (!several)
    return tab_by_spacing(lines, *index, std::pair<std::size_t, OcrLine>{column[0].first, *column[0].second}, bound);

  // Least squares through the labels read: y = a + b * index.
  double n = double(column.size()), mean_i = 0, mean_y = 0;
  for (const auto& [i, l] : column) {
    mean_i += double(i) / n;
    mean_y += l->y / n;
  }
  // With tab 0 at y 200 and tab 2 at y 320, the means are 1 and 260, sxy is 120 and sxx is 2. The
  // slope is 60, so tab 3 lands at 260 + 2 * 60 = 380.
  double sxy = 0, sxx = 0;
  std::vector<double> xs;
  for (const auto& [i, l] : column) {
    sxy += (double(i) - mean_i) * (l->y - mean_y);
    sxx += (double(i) - mean_i) * (double(i) - mean_i);
    xs.push_back(l->x);
  }
  double slope = sxy / sxx;
  return FoundLine{std::string(BAG_TABS[*index]), median(std::move(xs)), mean_y + (double(*index) - mean_i) * slope};
}

// A title absent from either reading counts as not steady. The two shifts are summed, so 3 pixels
// across and 2 down already fail.
bool backpack_title_steady(const std::vector<OcrLine>& lines, const std::vector<OcrLine>& previous) {
  const OcrLine* now = title_line(lines);
  const OcrLine* before = title_line(previous);
  return now && before && std::abs(now->x - before->x) + std::abs(now->y - before->y) <= TITLE_STEADY;
}

std::optional<Point> find_use_button(const Frame& frame, double below_y) {
  Mask green = px::mask_where(frame, px::frame_rect(frame),
                              [](const std::uint8_t* p) { return p[0] < 170 && p[1] > 200 && p[2] < 170; });
  std::optional<Blob> best;
  // Keeps the blob with the largest bounding box among those whose top edge is below below_y and
  // whose shape is a wide bar. A blob of 120 by 30 has a ratio of 4 and passes; a square one does
  // not.
  for (const Blob& b : px::find_blobs(green)) {
    double w = b.width(), h = b.height();
    if (!(b.y0 > below_y) || h < 9 || !(w / h > 3 && w / h < 12)) continue;
    if (!best || w * h > double(best->width()) * best->height()) best = b;
  }
  if (!best) return std::nullopt;
  return Point{(best->x0 + best->x1) / 2.0, (best->y0 + best->y1) / 2.0};
}

// A point the caller already has wins without a look at the frame. Otherwise the first card not
// fainted is used, and the result is empty when there is none.
std::optional<Point> target_card_centre(std::optional<Point> point, const Frame& frame) {
  if (point) return point;
  for (const PartyCard& card : find_party_cards(frame))
    if (!card.fainted) return card.centre();
  return std::nullopt;
}

bool says_no_effect(const std::vector<OcrLine>& lines) {
  return any_line(lines, [](const std::string& t) { return t.find("any effect") != std::string::npos; });
}

// The phrase must open the line, so the same words in the middle of a sentence do not count.
bool says_party_screen(const std::vector<OcrLine>& lines) {
  return any_line(lines, [](const std::string& t) { return t.starts_with("pokemon party") || t.starts_with("choose a pokemon"); });
}

const OcrLine* find_close_line(const std::vector<OcrLine>& lines) {
  for (const OcrLine& l : lines)
    if (unicode::to_lower(l.text) == "close") return &l;
  return nullptr;
}

bool says_tap_here_to_chat(const std::vector<OcrLine>& lines) {
  return any_line(lines, [](const std::string& t) { return t.find("tap here to chat") != std::string::npos; });
}

bool is_named_line_left_of(const OcrLine& line, std::string_view name, double bound) {
  return line.x < bound && rules::normalize(line.text) == rules::normalize(name);
}

// The heights keep the order of lines, and a name read twice gives two entries.
std::vector<double> next_named_line_left_of(const std::vector<OcrLine>& lines, std::string_view name, double bound) {
  std::vector<double> ys;
  for (const OcrLine& l : lines)
    if (is_named_line_left_of(l, name, bound)) ys.push_back(l.y);
  return ys;
}

std::string_view nothing_text() { return "nothing"; }
std::string_view unknown_text() { return "?"; }

}  // namespace quarv::menu
