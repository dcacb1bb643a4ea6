#pragma once
// Judging an encounter by the user's rules. Names come from OCR, so they are
// compared fuzzily; the fuzzy test and the normaliser serve the menus, the bag
// and the battle code too.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "rules/encounter.h"

namespace quarv {

// An object from rule keys (the Encounter field names and not_species) to
// wanted values, in the order the keys were read.
using Rule = Json;

namespace rules {

// Legendary and mythical species, separated by single blanks.
inline constexpr std::string_view LEGENDARY =
    "Articuno Zapdos Moltres Mewtwo Mew Raikou Entei Suicune Lugia Ho-Oh Celebi Regirock Regice "
    "Registeel Latias Latios Kyogre Groudon Rayquaza Jirachi Deoxys Uxie Mesprit Azelf Dialga Palkia "
    "Heatran Regigigas Giratina Cresselia Phione Manaphy Darkrai Shaymin Arceus Victini Cobalion "
    "Terrakion Virizion Tornadus Thundurus Reshiram Zekrom Landorus Kyurem Keldeo Meloetta Genesect "
    "Xerneas Yveltal Zygarde Diancie Hoopa Volcanion Type:Null Silvally Tapu-Koko Tapu-Lele "
    "Tapu-Bulu Tapu-Fini Cosmog Cosmoem Solgaleo Lunala Necrozma Magearna Marshadow Zeraora Meltan "
    "Melmetal Zacian Zamazenta Eternatus Kubfu Urshifu Zarude Regieleki Regidrago Glastrier "
    "Spectrier Calyrex Enamorus Wo-Chien Chien-Pao Ting-Lu Chi-Yu Koraidon Miraidon Okidogi "
    "Munkidori Fezandipiti Ogerpon Terapagos Pecharunt";

// Every key holds; not_species fails the rule when it matches the species.
// An empty rule holds for every encounter.
bool rule_matches(const Rule& rule, const Encounter& encounter);

// One rule value against one encounter value: a boolean or "any"/"none" test
// the value's truthiness; anything else is a name, a list of names or
// "legendary", compared with names_match (regional forms match their base).
bool value_matches(const Json& rule_value, const Json& encounter_value);

// Null is "", booleans "True"/"False", texts as they are, the rest compact JSON.
std::string value_text(const Json& value);

// Null, false, zero and empty texts, lists and objects are false.
bool truthy(const Json& value);

// Fuzzy name equality after normalising (0 read as o). Names of fewer than
// five characters in `a` must match exactly; longer ones need a similarity
// of at least 0.8. Pass the wanted name as `a`.
bool names_match(std::string_view a, std::string_view b);

// Lower-cased, then only ASCII letters and digits: "Mr. Mime" gives "mrmime".
std::string normalize(std::string_view text);

// Characters in common: the longest common block (earliest in a, then in b)
// plus the same count of what lies left and right of it.
std::size_t matched_chars(std::u32string_view a, std::u32string_view b);

// For an encounter whose name did not read: whether some rule naming a
// species holds on all its other keys.
bool might_match_unnamed(const Encounter& encounter, const std::vector<Rule>& rules);

}  // namespace rules
}  // namespace quarv
