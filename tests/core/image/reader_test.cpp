/*
 * Checks how text read off a game screen is turned into names, levels, statuses and counts.
 * Pattern tests pass small tables to expect_matches, which compares the first match and its
 * groups. The parsing tests then feed texts, or positioned OCR lines, to the reader's functions
 * and compare whole results. Finally the embedded species list is checked as raw bytes, as
 * separate names and as the lookup set built from it, including when several threads ask for that
 * set at once.
 */
#include "image/reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quarv {
namespace {

// One pattern against texts: `groups` empty means no match, otherwise the
// whole match and then each group ("" for a group that took no part).
struct PatternCase {
  std::string text;
  std::vector<std::string> groups;
};

// Rows may list fewer groups than the pattern has, since only the listed entries are compared; a
// trailing group left out goes unchecked.
void expect_matches(const Regex& re, const std::vector<PatternCase>& cases) {
  for (const auto& c : cases) {
    auto found = re.captures(c.text);
    // ASSERT leaves this helper alone, not the calling test: the remaining rows of this table are
    // skipped, but a second expect_matches call in the same test still runs. It also comes before
    // found is dereferenced.
    ASSERT_EQ(found.has_value(), !c.groups.empty()) << re.pattern() << " on \"" << c.text << "\"";
    if (!found) continue;
    for (std::size_t i = 0; i < c.groups.size(); ++i)
      EXPECT_EQ((*found)[i], c.groups[i]) << re.pattern() << " on \"" << c.text << "\", group " << i;
  }
}

// The match takes in the blanks before the mark, so cutting at its start leaves no trailing blank
// on the name. At least one blank is required, which keeps a name that merely ends in "lv" whole.
TEST(ReaderPatterns, NameLevelCut) {
  expect_matches(reader::NAME_LEVEL_CUT_RE, {
      {"Pikachu Lv.12", {" Lv"}},
      {"Pikachu  ly 5", {"  ly"}},
      {"Pikachu\u00a0LV", {"\u00a0LV"}},  // a no-break space is white space
      {"Pikachu Lv12", {}},             // no word boundary between v and 1
      {"Pikachu Lv\u00e9", {}},         // nor between v and é
      {"Pikachulv 5", {}},
  });
}

// Letters, digits, spaces, full stops, colons, apostrophes and hyphens survive here because
// species names use them. A tab counts as junk although it is white space.
TEST(ReaderPatterns, NameJunk) {
  expect_matches(reader::NAME_JUNK_RE, {
      {"Mr. Mime \u2642", {"\u2642"}},  // one match for the whole character
      {"Flab\u00e9b\u00e9", {"\u00e9"}},
      {"Pika_chu", {"_"}},
      {"Pika\tchu", {"\t"}},
      {"Type: Null", {}},
      {"Farfetch'd", {}},
      {"Ho-Oh 2", {}},
  });
}

// Anchored at the start, after optional blanks, but not at the end: "LV:7 x" still gives 7. At
// most one separator may follow the letters, so "Lv.. 5" fails.
TEST(ReaderPatterns, LevelLine) {
  expect_matches(reader::LEVEL_LINE_RE, {
      {"Lv. 12", {"Lv. 12", "12"}},
      {"  ly 5", {"  ly 5", "5"}},
      {"LV:7 x", {"LV:7", "7"}},
      {"lY,3", {"lY,3", "3"}},
      {"Lv\u0663", {"Lv\u0663", "\u0663"}},  // any Unicode digit
      {"Pikachu Lv 5", {}},
      {"Lv.. 5", {}},
      {"Lv", {}},
  });
}

// Unlike the level line pattern, this finds a mark anywhere, provided a word boundary precedes it.
// A hyphen makes one, so "Pikachu-LY5" gives 5, while "Clv 5" gives nothing.
TEST(ReaderPatterns, Level) {
  expect_matches(reader::LEVEL_RE, {
      {"Pikachu Lv. 12", {"Lv. 12", "12"}},
      {"Pikachu-LY5", {"LY5", "5"}},
      {"ly 5", {"ly 5", "5"}},
      {"\u00e9Lv 5", {}},  // é is a letter, so no word boundary before L
      {"Clv 5", {}},
      {"Lv", {}},
  });
}

// The mark must be the very first character, without even a leading blank, and end at a word
// boundary. No digits are needed, so a bare "lv" passes.
TEST(ReaderPatterns, LevelStart) {
  expect_matches(reader::LEVEL_START_RE, {
      {"Lv 5", {"Lv"}},
      {"LY.5", {"LY"}},
      {"lv", {"lv"}},
      {"Lv5", {}},
      {"Lv\u00e9", {}},
      {" Lv 5", {}},
      {"Pikachu Lv 5", {}},
  });
}

TEST(ReaderPatterns, TwoLetters) {
  expect_matches(reader::TWO_LETTERS_RE, {
      {"Ice", {"Ic"}},
      {"\u00e9ab", {"ab"}},
      {"~ ~", {}},
      {"a b", {}},
      {"x12", {}},
      {"\u00e9a", {}},  // ASCII letters only
  });
}

// The two patterns differ in the separator: the HP one takes a slash or a bar, the fraction one
// only a slash. With several pairs in a text the first wins, so "1/2 3/4" yields 1 and 2.
TEST(ReaderPatterns, HpAndFraction) {
  expect_matches(reader::HP_RE, {
      {"HP 35/40", {"35/40", "35", "40"}},
      {"35 | 40", {"35 | 40", "35", "40"}},
      {"35 - 40", {}},
      {"35/", {}},
  });
  expect_matches(reader::FRACTION_RE, {
      {"35 / 40", {"35 / 40", "35", "40"}},
      {"1/2 3/4", {"1/2", "1", "2"}},
      {"35|40", {}},
  });
}

// The whole text must be the count, so words before or after it rule it out. The match keeps the
// "x" and any commas or full stops; turning it into a number is left to the caller.
TEST(ReaderPatterns, ItemCount) {
  expect_matches(reader::ITEM_COUNT_RE, {
      {"x12", {"x12"}},
      {"X1,000", {"X1,000"}},
      {"x1.5", {"x1.5"}},
      {"x", {}},
      {"xa", {}},
      {"Potion x12", {}},
      {"x12 left", {}},
  });
}

TEST(ReaderPatterns, DigitsAndMarks) {
  expect_matches(reader::DIGIT_OR_MARK_RE, {
      {"Tackle!", {"!"}},
      {"Ember?", {"?"}},
      {"PP 5", {"5"}},
      {"Tackle", {}},
  });
  expect_matches(reader::DIGIT_RE, {
      {"a1", {"1"}},
      {"\u0663", {"\u0663"}},
      {"abc", {}},
  });
}

// Besides the slash, a bar, a backslash, a capital I, a small l or plain blanks may separate the
// numbers. That makes "7I35" read as 7 and 35, not as one number.
TEST(ReaderPatterns, Pp) {
  expect_matches(reader::PP_RE, {
      {"15/15", {"15/15", "15", "15"}},
      {"PP 10 | 35", {"10 | 35", "10", "35"}},
      {"7I35", {"7I35", "7", "35"}},
      {"7l35", {"7l35", "7", "35"}},
      {"7\\35", {"7\\35", "7", "35"}},
      {"7 35", {"7 35", "7", "35"}},
      {"10  /  35", {"10  /  35", "10", "35"}},
      {"7L35", {}},  // case-sensitive
      {"7-35", {}},
  });
}

// The name group is lazy and ends at the first " do". A greedy one would return "Mr. Mime do" for
// the doubled prompt.
TEST(ReaderPatterns, PromptName) {
  expect_matches(reader::PROMPT_NAME_RE, {
      {"What should Clodsire do?", {"should Clodsire do", "Clodsire"}},
      {"What should Mr. Mime do do?", {"should Mr. Mime do", "Mr. Mime"}},  // the shortest
      {"What Should Eevee do?", {}},
  });
}

// Letter case is ignored and the match stops before the plural "s", so one and many seconds both
// fit.
TEST(ReaderPatterns, SaveWait) {
  expect_matches(reader::SAVE_WAIT_RE, {
      {"Please wait 12 more seconds.", {"wait 12 more second", "12"}},
      {"WAIT  3\tMORE SECOND", {"WAIT  3\tMORE SECOND", "3"}},
      {"wait 12 seconds", {}},
      {"wait12 more seconds", {}},
  });
}

// The first group keeps its trailing blank ("the ") and is empty when the article is absent; the
// destination is therefore the second group in both rows.
TEST(ReaderPatterns, SentToBox) {
  expect_matches(reader::SENT_TO_BOX_RE, {
      {"pikachu was sent to the pc!", {"sent to the pc", "the ", "pc"}},
      {"sent to box 3", {"sent to box", "", "box"}},
      {"Sent to PC", {}},  // callers lower-case first
  });
}

// A hyphen splits only with blanks around it, which keeps "Hyper-Potion" in one piece. The level
// branch needs a blank before it but no word boundary after it, so "Pikachu lv5" splits here
// although the name-cut pattern would need a boundary after the "v".
TEST(ReaderPatterns, NameSplit) {
  expect_matches(reader::NAME_SPLIT_RE, {
      {"Potion - x3", {" - "}},
      {"Pikachu LV 5", {" LV"}},
      {"Pikachu lv5", {" lv"}},
      {"Hyper-Potion", {}},
      {"Pikachu-lv", {}},
  });
}

TEST(ReaderPatterns, WildFainted) {
  expect_matches(reader::WILD_FAINTED_RE, {
      {"The wild Pikachu fainted!", {"wild Pikachu fainted"}},
      {"THE WILD PIKACHU FAINTED", {"WILD PIKACHU FAINTED"}},
      {"Wildcat fainted", {}},
      {"Pikachu fainted", {}},
      {"The wild Pikachu unfainted", {}},
  });
}

// The first group is the status phrase and the second is "badly " or empty, which tells bad
// poisoning from the plain kind. Rows with two entries leave that second group unchecked.
TEST(ReaderPatterns, WildStatus) {
  expect_matches(reader::WILD_STATUS_RE, {
      {"The wild Eevee was badly poisoned!", {"wild Eevee was badly poisoned", "was badly poisoned", "badly "}},
      {"The wild Eevee was poisoned!", {"wild Eevee was poisoned", "was poisoned", ""}},
      {"Wild Eevee is hurt by the poison", {"Wild Eevee is hurt by the poison", "hurt by the poison"}},
      {"wild Eevee is hurt by poison", {"wild Eevee is hurt by poison", "hurt by poison"}},
      {"The WILD Eevee WAS BURNED", {"WILD Eevee WAS BURNED", "WAS BURNED"}},
      {"wild Eevee is hurt by its burn", {"wild Eevee is hurt by its burn", "hurt by its burn"}},
      {"wild Eevee is paralyzed", {"wild Eevee is paralyzed", "is paralyzed"}},
      {"wild Eevee was paralyzed", {"wild Eevee was paralyzed", "was paralyzed"}},
      {"wild Eevee was frozen solid", {"wild Eevee was frozen", "was frozen"}},
      {"Eevee was poisoned", {}},
      {"wild Eevee was confused", {}},
      {"wild Eevee wasfrozen", {}},
  });
}

// --- the enemy box ---

constexpr double NAME_BAND_END = 59.0 / 109.0;
// Bands are half open: a y equal to a limit belongs to the band below it on screen. The limits are
// about 0.541 and 0.780, so 0.2 is the name row, 0.65 the reskin row and 0.9 the gradient row. The
// exact-bound rows pass only if the reader's limits are these same doubles.
constexpr double RESKIN_BAND_END = 85.0 / 109.0;

// Gives the largest double under a positive v, so a boundary row fails if a limit moves by even
// one step.
double below(double v) { return std::nextafter(v, 0.0); }

// The braces fill Encounter by position. All five arguments are strings, so swapping two would
// still compile and only show up as failing rows.
Encounter read(std::string species, std::string level = "", std::string reskin = "",
               std::string gradient = "", std::string status = "") {
  return {std::move(species), std::move(level), std::move(reskin), std::move(gradient), std::move(status)};
}

// Lines are ordered by x before their parts are joined or their statuses weighed. In the row with
// "brn" and "par", "Pikachu par" at 0.2 comes first and "Lv. 5 brn" at 0.8 replaces its status
// with BRN. Within one line the first token wins, yet both are removed from the name. A separate
// level line beats a level inside the name line, whichever stands further left.
TEST(ReaderParseEnemyBox, Cases) {
  // Comparing x with a plain less-than would make NaN equivalent to every number, which breaks the
  // ordering std::sort and its relatives require; the NaN row pins it to the end instead.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<OcrLine> lines;
    Encounter want;
  } cases[] = {
      {"no lines", {}, {}},
      {"the worked example",
       {{"Pikachu", 0.2, 0.2}, {"Lv. 12", 0.8, 0.2}, {"Ice", 0.5, 0.65}, {"Frost", 0.5, 0.9}},
       read("Pikachu", "12", "Ice", "Frost")},
      // The bands and the name's x limit, at their exact bounds.
      {"just above the reskin band", {{"Ice", 0.5, below(NAME_BAND_END)}}, read("Ice")},
      {"the reskin band's top", {{"Ice", 0.5, NAME_BAND_END}}, read("", "", "Ice")},
      {"the reskin band's bottom", {{"Ice", 0.5, below(RESKIN_BAND_END)}}, read("", "", "Ice")},
      {"the gradient band's top", {{"Frost", 0.5, RESKIN_BAND_END}}, read("", "", "", "Frost")},
      {"the box's bottom", {{"Frost", 0.5, 1.0}}, read("", "", "", "Frost")},
      {"a name just left of 0.6", {{"Pikachu", below(0.6), 0.2}}, read("Pikachu")},
      {"a top line at 0.6 is dropped", {{"Pikachu", 0.6, 0.2}}, {}},
      {"a reskin line without two letters in a row", {{"~ ~", 0.5, 0.65}, {"a 1", 0.5, 0.9}}, {}},
      // Left to right, whatever the OCR order; equal x keeps the OCR order.
      {"Mr. and Mime", {{"Mime", 0.3, 0.2}, {"Mr.", 0.1, 0.3}}, read("Mr Mime")},
      {"equal x", {{"Mime", 0.2, 0.1}, {"Mr.", 0.2, 0.3}}, read("Mime Mr")},
      {"reskin fragments", {{" Cream ", 0.6, 0.7}, {"Ice", 0.3, 0.6}}, read("", "", "Ice Cream")},
      {"a NaN x sorts last", {{"Cream", nan, 0.7}, {"Ice", 0.3, 0.6}}, read("", "", "Ice Cream")},
      // Status tokens.
      {"a token before the name", {{"SLP Pikachu", 0.3, 0.2}}, read("Pikachu", "", "", "", "SLP")},
      {"a lone token", {{"psn", 0.1, 0.2}}, read("", "", "", "", "PSN")},
      {"two tokens in a line", {{"frz Eevee Slp", 0.3, 0.2}}, read("Eevee", "", "", "", "FRZ")},
      {"the later line's token",
       {{"Lv. 5 brn", 0.8, 0.2}, {"Pikachu par", 0.2, 0.2}},
       read("Pikachu", "5", "", "", "BRN")},
      {"a token in the reskin row", {{"Ice TOX", 0.5, 0.65}}, read("", "", "Ice", "", "TOX")},
      {"no token inside a word", {{"SLPX", 0.3, 0.2}}, read("SLPX")},
      // Levels.
      {"a level in the name line", {{"Pikachu Lv 7", 0.3, 0.2}}, read("Pikachu", "7")},
      {"a level line before the name", {{"Pikachu Lv 7", 0.3, 0.2}, {"Lv. 12", 0.1, 0.2}}, read("Pikachu", "12")},
      {"a level line after the name", {{"Pikachu Lv 7", 0.3, 0.2}, {"Lv. 12", 0.8, 0.2}}, read("Pikachu", "12")},
      {"ly for Lv", {{"Eevee", 0.2, 0.2}, {"ly 5", 0.7, 0.2}}, read("Eevee", "5")},
      {"a level line in any band", {{"LV:9", 0.5, 0.9}}, read("", "9")},
  };
  // The whole Encounter is compared, so a field a row leaves empty must really come back empty.
  for (const auto& c : cases) {
    Encounter got = reader::parse_enemy_box(c.lines);
    EXPECT_EQ(got, c.want) << c.what << ": got " << got.text() << " / " << got.reskin << " / " << got.gradient
                           << " / " << got.status;
  }
}

// Junk becomes a blank, and single-character words are then dropped from the end, but never the
// first word: "Mr Mime a b" gives "Mr Mime" while "a b" keeps "a". The literal with the raw bytes
// is split before "chu" because a hex escape takes every hex digit that follows, and "c" is one.
TEST(Reader, CleanName) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Pikachu Lv.12", "Pikachu"},
      {"Pikachu\tly 5", "Pikachu"},
      {"Pikachu Lv12", "Pikachu Lv12"},  // no level mark without a word boundary
      {"Mr. Mime \u2642", "Mr. Mime"},
      {"Eevee l", "Eevee"},
      {"Mr Mime a b", "Mr Mime"},
      {"a b", "a"},
      {"x", "x"},
      {"", ""},
      {"  ", ""},
      {". Pikachu .", "Pikachu"},
      {"..", ""},
      {"Type: Null", "Type: Null"},
      {"Farfetch'd", "Farfetch'd"},
      {"Ho-Oh", "Ho-Oh"},
      {"Pika_chu", "Pika chu"},
      {"Pika\xff\xfe" "chu \xe2\x99", "Pika chu"},  // bytes that are no UTF-8 are junk too
      {"Flab\u00e9b\u00e9", "Flab"},  // accented letters are junk: "Flab b " loses its last word
  };
  for (const auto& c : cases) EXPECT_EQ(reader::clean_name(c.in), c.out) << c.in;

  // Its last step alone: only the ends lose their full stops and blanks.
  EXPECT_EQ(reader::strip_dots(" .Mr. Mime. "), "Mr. Mime");
  // Full stops and blanks are stripped as one mixed set, so alternating ones vanish completely.
  EXPECT_EQ(reader::strip_dots(". . ."), "");
  // A tab is not in that set and stays.
  EXPECT_EQ(reader::strip_dots("\tx."), "\tx");
}

// A text is known if its normalised whole is in the set, or if one of its words is. "MR MIME"
// needs the first way, as neither word is a species; "Alolan Vulpix" needs the second. Matching is
// exact after normalising, so the misread "Pikachv" is refused.
TEST(Reader, IsKnownSpecies) {
  struct Case {
    const char* text;
    bool known;
  } cases[] = {
      {"", false},          {"!!!", false},          {"Mr", false},          {"Pikachv", false},
      {"Iron", false},      {"Pikachu", true},       {"PIKACHU!", true},     {"Mew", true},
      {"Mr-Mime", true},    {"MR MIME", true},       {"Tapu Koko", true},    {"Mime Jr.", true},
      {"Type: Null", true}, {"Farfetch'd", true},    {"Ho-Oh", true},        {"Porygon2", true},
      {"Alolan Vulpix", true}, {"Galarian-Ponyta", true}, {"Mr Mew", true},  // "Mr" is too short, "Mew" is a hit
      {"Mr.Mew", false},    // only blanks and hyphens split
      {"Alolan_Vulpix", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reader::is_known_species(c.text), c.known) << c.text;
}

// The pattern uses up one blank on each side of the name, so of two blanks one remains in the
// result. No match gives nullopt, not an empty string.
TEST(Reader, NameFromPrompt) {
  EXPECT_EQ(reader::name_from_prompt("What should Clodsire do?"), "Clodsire");
  EXPECT_EQ(reader::name_from_prompt("What should  Mr. Mime  do?"), " Mr. Mime ");  // not trimmed
  EXPECT_EQ(reader::name_from_prompt("What Should Eevee do?"), std::nullopt);
  EXPECT_EQ(reader::name_from_prompt(""), std::nullopt);
}

// --- the species list ---

std::vector<std::string> list_lines() {
  std::vector<std::string> lines;
  std::string_view rest = reader::SPECIES_LIST;
  // Each pass copies the text before the next CR LF and steps over both bytes. Whatever remains
  // once no pair is found must be empty, which means the list has to end with CR LF.
  for (std::size_t end; (end = rest.find("\r\n")) != std::string_view::npos; rest.remove_prefix(end + 2))
    lines.emplace_back(rest.substr(0, end));
  EXPECT_EQ(rest, "") << "text after the last CR LF";
  return lines;
}

TEST(ReaderSpecies, ListBytes) {
  std::string_view list = reader::SPECIES_LIST;
  std::vector<std::string> lines = list_lines();
  // ASSERT, because the fixed indexes below would be out of range on a shorter list.
  ASSERT_EQ(lines.size(), 1025u);
  // CR LF after every line and nowhere else.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 1025);
  // With 1025 pairs already split off, equal totals of each byte leave no room for a stray one
  // inside a name.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\r'), 1025);
  EXPECT_EQ(lines.front(), "bulbasaur");
  EXPECT_EQ(lines[24], "pikachu");
  EXPECT_EQ(lines[150], "mew");
  EXPECT_EQ(lines.back(), "pecharunt");
  Regex form(R"([a-z0-9]+(-[a-z0-9]+)*)");
  for (const auto& name : lines) EXPECT_TRUE(form.match(name)) << name;
}

TEST(ReaderSpecies, ListNames) {
  std::vector<std::string> lines = list_lines();
  std::set<std::string> names(lines.begin(), lines.end());
  for (const char* name : {"mr-mime", "mime-jr", "tapu-koko", "iron-valiant", "nidoran-f", "nidoran-m", "type-null",
                           "ho-oh", "kommo-o", "porygon-z", "porygon2", "flabebe", "farfetchd", "sirfetchd",
                           "mr-rime", "great-tusk", "chi-yu", "wo-chien"})
    EXPECT_TRUE(names.contains(name)) << name;

  // Compares by length alone, so of several equally long names either search may return any; only
  // the size is used.
  auto by_length = [](const std::string& a, const std::string& b) { return a.size() < b.size(); };
  std::size_t shortest = std::min_element(lines.begin(), lines.end(), by_length)->size();
  std::size_t longest = std::max_element(lines.begin(), lines.end(), by_length)->size();
  EXPECT_EQ(shortest, 3u);
  EXPECT_EQ(longest, 12u);
  std::set<std::string> shortest_names;
  for (const auto& name : lines)
    if (name.size() == shortest) shortest_names.insert(name);
  // Three letters is therefore the least a length limit on lookups can demand without losing these
  // two names.
  EXPECT_EQ(shortest_names, (std::set<std::string>{"mew", "muk"}));
}

// The set stores names without hyphens, so a lookup must normalise its text first. Its size equals
// the number of lines, which shows that no two names become the same once normalised.
TEST(ReaderSpecies, SetHoldsTheNormalisedNames) {
  const auto& set = reader::species_set();
  EXPECT_EQ(set.size(), 1025u);
  for (const char* name : {"mrmime", "tapukoko", "porygon2", "typenull", "nidoranf", "bulbasaur", "pecharunt"})
    EXPECT_TRUE(set.contains(name)) << name;
  EXPECT_FALSE(set.contains("mr-mime"));
  EXPECT_FALSE(set.contains(""));
  EXPECT_EQ(&set, &reader::species_set());  // built once
}

TEST(ReaderThreads, FirstUsesFromManyThreadsShareOneSet) {
  std::vector<const std::unordered_set<std::string>*> seen(8);
  // Holds int, not bool: vector<bool> packs its elements into shared bytes, so threads writing
  // neighbouring ones would race.
  std::vector<int> known(8);
  std::vector<std::thread> threads;
  // The index is captured by value since the loop changes it while threads run. Each thread writes
  // only its own slots, so no lock is needed.
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] {
      seen[i] = &reader::species_set();
      // Goes through the lookup and the box parser too, so whatever they share is also used from
      // several threads at once.
      known[i] = reader::is_known_species("Alolan Vulpix") &&
                 reader::parse_enemy_box({{"Eevee Lv. 5", 0.2, 0.2}}).level == "5";
    });
  // Joining comes before the checks: it makes the threads' writes visible here, and destroying a
  // joinable thread would end the program.
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_TRUE(known[i]);
  }
}

}  // namespace
}  // namespace quarv
