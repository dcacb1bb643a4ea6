/*
 * Checks an encounter on its own: lookup of its fields by rule key, its two text forms, and the
 * test for two readings of one battle. The lookup decides what the rules see, so its null for an
 * unknown key matters as much as its values. The text and battle tests run over tables in which
 * "?" stands for a mark that was seen but not read.
 */
#include "rules/encounter.h"

#include <gtest/gtest.h>

namespace quarv {
namespace {

TEST(Encounter, FieldByExactRuleKey) {
  // Positional order is species, level, reskin, gradient, status, shiny, tint, owned; reordering
  // the fields would shift these values.
  Encounter e{"Pikachu", "12", "", "?", "PAR", true, false, true};
  EXPECT_EQ(e.field("species"), Json("Pikachu"));
  EXPECT_EQ(e.field("reskin"), Json(""));
  EXPECT_EQ(e.field("gradient"), Json("?"));
  EXPECT_EQ(e.field("status"), Json("PAR"));
  EXPECT_EQ(e.field("shiny"), Json(true));
  EXPECT_EQ(e.field("tint"), Json(false));
  EXPECT_EQ(e.field("owned"), Json(true));
  // Keys are case-sensitive, and an unknown one gives null, not an empty string.
  for (const char* key : {"Species", "SHINY", "", "colour", "not_species"})
    EXPECT_TRUE(e.field(key).is_null()) << key;
}

TEST(Encounter, LabelAndText) {
  struct Case {
    Encounter e;
    const char* label;
    const char* text;
  } cases[] = {
      {{}, "", "?"},
      {{"Eevee"}, "Eevee", "Eevee"},
      {{.level = "5"}, "", "? Lv5"},
      {{.shiny = true}, "Shiny", "shiny ?"},
      {{"Eevee", "", "sun", "ICE"}, "Sun reskin, Ice gradient Eevee", "Eevee  (reskin sun, gradient ICE)"},
      {{"Pikachu", "12", "Ice", "", "SLP", true, true, true}, "Ice reskin, Shiny, Tinted Pikachu",
       "shiny Pikachu Lv12  (reskin Ice, tint)"},
      {{"Mew", "", "?", "?"}, "? reskin, ? gradient Mew", "Mew  (reskin ?, gradient ?)"},
  };
  // label() leaves out level and status and capitalises the reskin, so "sun" becomes "Sun"; text()
  // keeps the reading as it is and adds the level.
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.label(), c.label);
    EXPECT_EQ(c.e.text(), c.text);
  }
}

TEST(Encounter, SameBattleComparesWhatBothReadingsKnow) {
  struct Case {
    const char* what;
    // A level or reskin tells battles apart only when both sides have it: 12 against 13 differs,
    // 12 against no level does not.
    Encounter a, b;
    bool same;
  } cases[] = {
      {"letter case, a level on one side, the reskin unread on one side",
       {.species = "Pikachu", .level = "12", .reskin = "?"}, {.species = "pikachu", .reskin = "Ice"}, true},
      {"both levels read and different", {.species = "Pikachu", .level = "12"}, {.species = "Pikachu", .level = "13"},
       false},
      {"another species", {.species = "Pidgey", .level = "7"}, {.species = "Rattata", .level = "7"}, false},
      {"a misread letter in a long name", {.species = "Charmander"}, {.species = "Charmandar"}, true},
      {"two different reskins", {.species = "Eevee", .reskin = "Sunny"}, {.species = "Eevee", .reskin = "Frosty"},
       false},
      {"a reskin on one side only", {.species = "Eevee", .reskin = "Sunny"}, {.species = "Eevee"}, true},
      {"two different gradients", {.species = "Eevee", .gradient = "Aurora"},
       {.species = "Eevee", .gradient = "Sunset"}, false},
      {"marks and status do not count", {.species = "Mew", .status = "SLP", .shiny = true},
       {.species = "Mew", .tint = true, .owned = true}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(Encounter::same_battle(c.a, c.b), c.same) << c.what;
}

}  // namespace
}  // namespace quarv
