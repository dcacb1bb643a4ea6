/*
 * Pins down how a hunt rule is compared with an encounter, from single characters up to whole
 * rules. Names are normalized and compared by their share of matched characters; value_matches
 * builds on that for names, lists, keywords and regional forms; rule_matches applies it to the
 * keys of a rule. The last test covers the early question of whether an encounter whose name is
 * still unread could match at all. Each test is a table, so a new case is one more row.
 */
#include "rules/rules.h"

#include <cmath>

#include <gtest/gtest.h>

#include "base/text.h"

namespace quarv {
namespace {

// Sets only the fields these rules look at; gradient, status, tint and owned keep their defaults.
Encounter seen(std::string species, std::string level = "", std::string reskin = "", bool shiny = false) {
  Encounter e;
  e.species = std::move(species);
  e.level = std::move(level);
  e.reskin = std::move(reskin);
  e.shiny = shiny;
  return e;
}

// The score is twice the matched characters over both lengths, and 0.8 is enough: "pidgey" and
// "pidgeot" share 5, so 10/13 = 0.77 fails. "Onix" and "0nix" would score only 6/8, so their match
// rests on zero and the letter o counting as the same.
TEST(Rules, NamesMatch) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
  } cases[] = {
      {"pikachu", "pikachv", true},   // 12/14
      {"eevee", "evee", true},        // 8/9
      {"Pidgey", "Pidgeot", false},   // 10/13
      {"abcde", "abcdx", true},       // exactly 0.8
      {"abcde", "abxyz", false},      // 0.4
      {"Mew", "Mewtwo", false},       // short names match exactly or not at all
      {"Mewtwo", "Mew", false},
      {"Ho-Oh", "hooh", true},
      {"Eevee", "EEVEE", true},
      {"Onix", "0nix", true},
      {"0nix", "Onix", true},
      {"Mr. Mime", "mrmime", true},
      {"Abra", "Abrax", false},       // the length threshold looks at the first name only
      {"Abrax", "Abra", true},
      {"", "", true},
      {"", "Pikachu", false},
      {"Pikachu", "", false},
      {"Flabébé", "Flabebe", true},   // the accents drop out: flabb against flabebe
  };
  // Argument order matters: a first name of four characters needs an exact match, while one of
  // five may differ, so Abra/Abrax fails and Abrax/Abra passes with 8/9.
  for (const auto& c : cases) EXPECT_EQ(rules::names_match(c.a, c.b), c.match) << c.a << " / " << c.b;
}

TEST(Rules, Normalize) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Mr. Mime", "mrmime"}, {"Ho-Oh", "hooh"},     {"Type:Null", "typenull"}, {"Farfetch'd", "farfetchd"},
      {"Flabébé", "flabb"},   {"PORYGON 2", "porygon2"}, {"", ""},              {"ΣΑΣ", ""},
  };
  // Only ASCII letters and digits survive, in lower case. An accented letter is dropped, not
  // turned into its base letter, so a name written wholly in another script ends up empty.
  for (const auto& c : cases) EXPECT_EQ(rules::normalize(c.in), c.out) << c.in;
}

// After the longest common block is taken, the text to its left and right is matched in the same
// way. For "aa" and "aba" the first "a" pairs with index 0, leaving "a" against "ba" for a second
// match; pairing it with index 2 would leave nothing and give 1.
TEST(Rules, MatchedCharsTakesTheEarliestLongestBlock) {
  struct Case {
    const char32_t* a;
    const char32_t* b;
    std::size_t count;
  } cases[] = {
      {U"pikachu", U"pikachv", 6},
      {U"eevee", U"evee", 4},
      {U"pidgey", U"pidgeot", 5},
      {U"", U"abc", 0},
      {U"abc", U"", 0},
      {U"abc", U"xyz", 0},
      // Ties: the block earliest in a wins ("a" at 0 against b's 0 or 2)...
      {U"aba", U"acb", 2},
      {U"aba", U"bca", 1},
      // ...and of those, the one earliest in b, which leaves the second "a" a partner.
      {U"aa", U"aba", 2},
      {U"éa", U"aé", 1},  // characters, not bytes
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(rules::matched_chars(cases[i].a, cases[i].b), cases[i].count) << "case " << i;
}

// The string "?" is truthy, so a mark that was seen but not read counts as present. Containers go
// by size, not content: the array holding 0 is true, the empty array false.
TEST(Rules, Truthiness) {
  struct Case {
    Json value;
    bool truthy;
  } cases[] = {
      {nullptr, false}, {false, false},     {true, true},         {0, false},
      {0.0, false},     {-0.0, false},      {-1, true},           {0.5, true},
      {NAN, true},      {"", false},        {"?", true},          {Json::array(), false},
      {Json{0}, true},  {Json::object(), false}, {Json{{"a", 0}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(rules::truthy(c.value), c.truthy) << c.value.dump();
}

// Strings come out without quotes, while lists and objects come out as compact JSON. Booleans are
// capitalised and null is empty, which matters where a rule value is compared as text.
TEST(Rules, ValueText) {
  struct Case {
    Json value;
    const char* text;
  } cases[] = {
      {nullptr, ""},       {true, "True"},   {false, "False"},         {"Zapdos", "Zapdos"},
      {5, "5"},            {0.4, "0.4"},     {Json{"a", "b"}, R"(["a","b"])"}, {Json{{"k", 1}}, R"({"k":1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(rules::value_text(c.value), c.text) << c.value.dump();
}

TEST(Rules, ValueMatchesEveryKindOfRuleValue) {
  // A list matches when one of its items does, and a keyword such as "legendary" still works
  // inside it: Mewtwo passes through the second item.
  Json pikachu_or_legendary = Json::array({"Pikachu", "legendary"});
  struct Case {
    // "any" and "none" are keywords only in lower case; "ANY" is an ordinary name and so matches
    // the text "any". A regional prefix is dropped from the encounter's name, but the full name
    // must be tried too, or a rule for "Galarian Zapdos" would miss its own form. The region after
    // the name, or alone, does not count.
    Json rule;
    Json encounter;
    bool match;
  } cases[] = {
      // Booleans compare truthiness.
      {true, true, true},
      {true, false, false},
      {true, nullptr, false},
      {false, "", true},
      {false, "?", false},
      // "any" and "none", exactly so.
      {"any", "?", true},
      {"any", "", false},
      {"any", nullptr, false},
      {"none", "", true},
      {"none", "Ice", false},
      {"none", nullptr, true},
      {"ANY", "", false},
      {"ANY", "any", true},
      // Names and lists of names.
      {"Pikachu", "pikachv", true},
      {"Pikachu", "Raichu", false},
      {pikachu_or_legendary, "Pikachu", true},
      {pikachu_or_legendary, "Mewtwo", true},
      {pikachu_or_legendary, "Eevee", false},
      {Json::array(), "Pikachu", false},
      // The legendary list, with its hyphens and colon ignored.
      {"legendary", "Ho-oh", true},
      {"legendary", "TypeNull", true},
      {"legendary", "Mew", true},
      {"legendary", "Pecharunt", true},
      {"legendary", "Pikachu", false},
      {Json::array({"Pikachu", 5}), "5", true},
      // Other values compare as their text.
      {5, "5", true},
      {5, "6", false},
      {0.4, "0.4", true},
      {Json::array({true}), true, true},
      {Json::array({true}), false, false},
      // Regional forms match their base name, with or without a separator.
      {"Zapdos", "Galarian Zapdos", true},
      {"legendary", "Galarian Zapdos", true},
      {"Wooper", "Paldean Wooper", true},
      {"Vulpix", "alolanvulpix", true},
      {"Vulpix", "Alolan  Vulpix", true},
      {"Vulpix", "ALOLAN-Vulpix", true},
      {"Growlithe", "Hisuian Growlithe", true},
      {"Galarian Zapdos", "Galarian Zapdos", true},
      {"Vulpix", "Alolan", false},
      {"Zapdos", "Zapdos Galarian", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rules::value_matches(c.rule, c.encounter), c.match) << c.rule.dump() << " / " << c.encounter.dump();
}

TEST(Rules, LegendaryListHoldsItsNamesInOrder) {
  auto names = text::split_white(rules::LEGENDARY);
  // The list is split at white space, so an entry can't contain a space. Adding or moving a name
  // means updating this count and the indexes below.
  ASSERT_EQ(names.size(), 94u);
  EXPECT_EQ(names.front(), "Articuno");
  EXPECT_EQ(names[9], "Ho-Oh");
  EXPECT_EQ(names[54], "Type:Null");
  EXPECT_EQ(names.back(), "Pecharunt");
  for (const auto& name : names) EXPECT_TRUE(rules::value_matches("legendary", name)) << name;
}

TEST(Rules, RuleMatches) {
  Encounter mewtwo = seen("Mewtwo");
  Encounter shiny_mewtwo = seen("Mewtwo", "70", "", true);
  Encounter shiny_pikachu = seen("Pikachu", "5", "", true);
  Encounter unread_reskin = seen("Eevee", "", "?");
  Encounter level5 = seen("Rattata", "5");
  struct Case {
    Rule rule;
    // A reference, so the encounters above must be declared before the table and outlive it.
    const Encounter& e;
    bool match;
  } cases[] = {
      {Rule::object(), mewtwo, true},
      {Rule{{"species", "legendary"}, {"shiny", true}}, shiny_mewtwo, true},
      {Rule{{"species", "legendary"}, {"shiny", true}}, mewtwo, false},
      {Rule{{"species", "legendary"}, {"shiny", true}}, shiny_pikachu, false},
      {Rule{{"reskin", "any"}}, unread_reskin, true},
      {Rule{{"reskin", "none"}}, unread_reskin, false},
      {Rule{{"reskin", "none"}}, mewtwo, true},
      {Rule{{"reskin", false}}, unread_reskin, false},
      {Rule{{"reskin", false}}, mewtwo, true},
      {Rule{{"species", "any"}, {"not_species", "legendary"}}, mewtwo, false},
      {Rule{{"species", "any"}, {"not_species", "legendary"}}, shiny_pikachu, true},
      {Rule{{"not_species", Json::array({"Rattata", "Pidgey"})}}, level5, false},
      {Rule{{"level", "5"}, {"species", "Rattata"}}, level5, true},
      {Rule{{"level", "5"}}, shiny_mewtwo, false},
      // A key that names no field compares against null.
      {Rule{{"colour", "any"}}, mewtwo, false},
      {Rule{{"colour", "none"}}, mewtwo, true},
      {Rule{{"colour", false}}, mewtwo, true},
  };
  // The keys of a rule must all hold, so a rule with no keys matches. not_species turns its
  // comparison round: "legendary" there refuses Mewtwo and lets Pikachu through.
  for (const auto& c : cases) EXPECT_EQ(rules::rule_matches(c.rule, c.e), c.match) << c.rule.dump();
}

// The name keys are left open and the other keys must already hold: a shiny Pikachu rule is still
// possible for an unnamed shiny, but not for a plain one. With only name keys, nothing rules the
// encounter out. An empty list of rules gives false.
TEST(Rules, MightMatchUnnamed) {
  Encounter shiny = seen("", "", "", true);
  Encounter plain;
  Rule shiny_pikachu{{"species", "Pikachu"}, {"shiny", true}};
  Rule any_shiny{{"shiny", true}};
  Rule names_only{{"species", "legendary"}, {"not_species", "Mew"}};
  struct Case {
    std::vector<Rule> rules;
    const Encounter& e;
    bool might;
  } cases[] = {
      {{shiny_pikachu}, shiny, true},
      {{shiny_pikachu}, plain, false},
      {{any_shiny}, shiny, false},  // no species: decided without the name
      {{any_shiny, shiny_pikachu}, plain, false},
      {{any_shiny, shiny_pikachu}, shiny, true},
      {{names_only}, plain, true},
      {{}, shiny, false},
  };
  for (const auto& c : cases) EXPECT_EQ(rules::might_match_unnamed(c.e, c.rules), c.might);
}

}  // namespace
}  // namespace quarv
