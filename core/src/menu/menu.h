#pragma once
// The game outside a battle, worked through its in-game MENU: opening it and
// its entries (from remembered spots or by reading the screen), saving the
// game, and closing what the game leaves on the screen (save messages, the
// white message box, the party screen, the backpack, an open MENU, Roblox's
// chat window). Everything runs on the run thread; screen points are screen
// pixels, as OCR lines are after vision::read_screen_text. Every operation
// that waits or clicks answers its value or the Flow that cut it short.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/desktop.h"
#include "base/frame.h"
#include "base/json.h"
#include "base/re.h"
#include "base/rect.h"
#include "image/layout.h"
#include "run/flow.h"

namespace quarv {

struct RunContext;

// One card of the game's party screen, in screen pixels (x1, y1 exclusive).
struct PartyCard {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool fainted = false;  // the dark red card of a fainted Pokemon

  Point centre() const { return {(x0 + x1) / 2.0, (y0 + y1) / 2.0}; }
  bool operator==(const PartyCard&) const = default;
};

namespace menu {

// ---- menu.json spots ----

// The MENU's labels from the top; a label's index is its row.
inline constexpr std::array<std::string_view, 7> MENU_LABELS{
    "Pokedex", "Party", "Bag", "PokeBoosters", "Save", "Trainer Card", "Codes"};

inline constexpr std::string_view MENU_SPOT = "menu";            // [x, y] of the MENU button
inline constexpr std::string_view MENU_LOOK_SPOT = "menu_look";  // [r, g, b] around it
inline constexpr std::string_view BAG_SPOT = "bag";              // the open MENU's Bag label
inline constexpr std::string_view SAVE_SPOT = "save";            // the open MENU's Save label

// The keys of the other spots, each name put in as it is given.
std::string move_key(std::string_view move);                            // "move:{}"
std::string bagtab_key(std::string_view tab);                           // "bagtab:{}"
std::string row_key(std::string_view tab, std::string_view item);       // "row:{}:{}"
std::string use_key(std::string_view tab, std::string_view item);       // "use:{}:{}"
std::string use_key(std::string_view tab);                              // "use:{}"
std::string party_key(bool in_battle, std::string_view target);         // "party:{}:{}"
std::string fav_key(std::string_view item);                             // "fav:{}"

// A point as the file holds it: [x, y] as floats, a number that is not finite as null.
Json point_value(Point p);
// A spot value as a point: an array whose first two elements are numbers
// (more are ignored); none for anything else.
std::optional<Point> spot_point(const std::optional<Json>& value);
// A spot value as a colour: exactly three numbers.
std::optional<std::array<double, 3>> spot_colour(const std::optional<Json>& value);

// ---- The MENU ----

// Open when at least two lines read as MENU labels.
bool menu_is_open(const std::vector<OcrLine>& lines);
// The green MENU button at the game's left edge (the middle of the light
// blue band above its green bar), else an OCR line reading "MENU".
std::optional<Point> find_menu_button(const Frame& frame, const std::vector<OcrLine>& lines);
// Looks for the MENU button until `seconds` have passed (one look for 0 or
// less); none while a battle is on screen.
OrFlow<std::optional<Point>> wait_for_menu_button(RunContext& ctx, double seconds);
// Where to click the MENU label whose line is centred at (x, y): half a row
// above it, the row pitch taken from the other labels read.
Point label_click_spot(double x, double y, const std::vector<OcrLine>& lines, double screen_height);
// Clicks the MENU button and then the entry `key` ("save" or "bag") where
// they were found before; false (nothing clicked) without both spots or
// during a battle. `label` names the caller in the trace.
OrFlow<bool> open_by_spots(RunContext& ctx, std::string_view key, std::string_view label);
// Remembers the Bag and Save labels read on an open MENU and, when given, the
// point where the MENU button was clicked with its looks. Replaces what was
// known.
void record_menu_spots(RunContext& ctx, const Frame& frame, const std::vector<OcrLine>& lines,
                       std::optional<Point> clicked);
// The mean red, green and blue of the box, clamped to the frame; none when empty.
std::optional<std::array<double, 3>> mean_colour(const Frame& frame, PixelRect box);

// ---- Saving ----

// Saves through the MENU: true when the game said the save was successful.
// A refusal's wait in seconds lands in RunContext::save_wait. `menu_wait` is
// how long to look for the MENU button when no spots are known.
OrFlow<bool> save_game(RunContext& ctx, double menu_wait);

// ---- Leftovers ----

// Acts on the first leftover the screen shows, in order: a save message, the
// white message box, the party screen, the backpack, an open MENU, the chat
// window. True when it acted.
OrFlow<bool> close_leftovers(RunContext& ctx);
// Leaves the party screen (sending the next Pokemon in when ours fainted) and
// the backpack until neither shows or `seconds` have passed. True when it
// acted, or when it cannot act further (every Pokemon fainted, no Close).
OrFlow<bool> leave_party_and_backpack(RunContext& ctx, double seconds);
// Closes Roblox's chat window over the game, at most once every 3 s.
OrFlow<bool> close_chat_overlay(RunContext& ctx, const Frame& frame, const std::vector<OcrLine>& lines);

// ---- Screen tests ----

bool is_save_message(std::string_view text);
bool party_screen_shown(const std::vector<OcrLine>& lines);
bool is_close_label(std::string_view text);
// The backpack's red Close button to the right of its title at (x, y).
std::optional<Point> find_red_close_button(const Frame& frame, double x, double y);
// The party cards column by column, each column from the top.
std::vector<PartyCard> find_party_cards(const Frame& frame);
bool is_card_pixel(const std::uint8_t* rgb);
bool is_fainted_card_pixel(const std::uint8_t* rgb);
// The game's white message box in the lower middle of the screen: its middle.
std::optional<Point> find_white_box(const Frame& frame);

// ---- The backpack (menu_bag*.cpp) ----

// The backpack's tabs from the top; a tab's index is its row.
inline constexpr std::array<std::string_view, 8> BAG_TABS{
    "Recovers", "Pokeballs", "Key Items", "Evolution", "Competitive", "TMs", "Held Items", "Z-Crystals"};

// The game's answer after an item was used (the debug run looks for it).
const Regex& item_outcome_re();

// A line the backpack code found, or worked out where it must be.
struct FoundLine {
  std::string text;
  double x = 0;
  double y = 0;

  bool operator==(const FoundLine&) const = default;
};

// The backpack's list as it was paged through during one use.
struct BagScroll {
  std::optional<std::vector<std::string>> previous_rows;
  double settle_at = 0;  // the list is not read again before this time
  std::uint32_t notches = 0;
  std::uint32_t top_steps = 0;
  std::uint32_t pages = 0;
  bool started = false;    // the top was reached
  bool backed_up = false;  // the last step went back up over skipped rows
};

// Uses one item of a backpack tab: from remembered spots when every one is
// known (not during the debug run), else by reading the screen, three times
// in a battle. In a battle the backpack is opened from the battle menu;
// outside one it must be open already. Answers the name of the item used (the
// preferred ball when the backpack shows it among the favorites), none when
// nothing was used, or the Flow that cut it short.
OrFlow<std::optional<std::string>> use_bag_item(RunContext& ctx, const Layout& layout, std::string_view tab,
                                                std::string_view item, std::optional<std::string_view> target,
                                                bool in_battle);
// One use by reading the backpack: tab, item (favorites, search box, pages),
// the selection's check, Use, and the target's card. Remembers what it found
// in menu.json when it succeeds.
OrFlow<std::optional<std::string>> use_item_by_reading(RunContext& ctx, const Layout& layout, std::string_view tab,
                                                       std::string_view item, std::optional<std::string_view> target,
                                                       std::string_view preferred, bool in_battle);
// With the backpack open: clicks the tab and tells, for each item in order,
// whether its row carries the favorite mark; stores "bagtab:", "fav:" and the
// marked items' "row:" spots.
OrFlow<std::vector<std::pair<std::string, bool>>> learn_bag_spots(RunContext& ctx, const Layout& layout,
                                                                  std::string_view tab,
                                                                  const std::vector<std::string>& items);

// ---- The backpack's screen tests ----

// The screen x of the list bound: item names left of it, counts and the
// right-hand panel right of it.
double list_bound(const Layout& layout);
// Where the tab is: read, or worked out from the tabs around it.
std::optional<FoundLine> find_bag_tab(const std::vector<OcrLine>& lines, std::string_view tab, double bound,
                                      std::uint32_t width);
// The lines left of the bound that read as tabs, with their tab index, in reading order.
std::vector<std::pair<std::size_t, const OcrLine*>> next_tab_label(const std::vector<OcrLine>& lines, double bound);
std::optional<FoundLine> tab_by_spacing(const std::vector<OcrLine>& lines, std::size_t tab,
                                        std::optional<std::pair<std::size_t, OcrLine>> anchor, double bound);
bool backpack_title_steady(const std::vector<OcrLine>& lines, const std::vector<OcrLine>& previous);
// The green Use button below the selected row.
std::optional<Point> find_use_button(const Frame& frame, double below_y);
std::optional<Point> target_card_centre(std::optional<Point> point, const Frame& frame);

bool says_no_effect(const std::vector<OcrLine>& lines);
bool says_party_screen(const std::vector<OcrLine>& lines);
const OcrLine* find_close_line(const std::vector<OcrLine>& lines);
bool says_tap_here_to_chat(const std::vector<OcrLine>& lines);
bool is_named_line_left_of(const OcrLine& line, std::string_view name, double bound);
std::vector<double> next_named_line_left_of(const std::vector<OcrLine>& lines, std::string_view name, double bound);
std::string_view nothing_text();  // "nothing"
std::string_view unknown_text();  // "?"

// ---- The backpack's list: scrolling, search, favorite marks ----

// One step through the list (to the top first, then a page at a time): true
// when it scrolled, false at the end or when the list cannot be scrolled.
OrFlow<bool> scroll_item_list(RunContext& ctx, BagScroll& state, const std::optional<FoundLine>& anchor,
                              const std::vector<OcrLine>& lines, double bound);
std::vector<double> next_tab_label_y(const std::vector<OcrLine>& lines, const FoundLine& anchor, double bound);
// Types into the search box at (x, y), replacing what it holds; an empty text empties it.
OrFlow<bool> type_into_search(RunContext& ctx, double x, double y, std::string_view text);
std::optional<Point> find_search_box(const std::vector<OcrLine>& lines, double bound, double u);
bool is_search_box_candidate(const OcrLine& line, double bound, const OcrLine* close, double u,
                             std::optional<double> first_count_y);
bool is_search_text_line(const OcrLine& line, double bound, double title_y, double u,
                         std::optional<double> first_count_y);
// What the search box still holds (not its placeholder); none when empty or unread.
const OcrLine* search_box_text(const std::vector<OcrLine>& lines, double bound, double u);
const OcrLine* find_caps_search_text(const std::vector<OcrLine>& lines, double bound);
bool row_has_favorite_mark(const Frame& frame, const std::vector<OcrLine>& lines, double y, const Layout& layout);
bool favorites_in_sight(const Frame& frame, const std::vector<OcrLine>& lines, double bound, const Layout& layout);
// Row texts of a page: normalised, longer than two characters, sorted, unique.
std::vector<std::string> row_texts(const std::vector<const OcrLine*>& lines);

}  // namespace menu
}  // namespace quarv
