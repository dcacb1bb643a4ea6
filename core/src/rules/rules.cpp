/*
 * Decides whether an encounter fits a user's rule. Each key's value goes through value_matches,
 * which settles booleans, "any" and "none" by truthiness and turns everything else into text for
 * names_match. That test reduces both names to keys and scores them by the blocks matched_chars
 * finds. might_match_unnamed takes the same path but leaves the name keys out.
 */
#include "rules/rules.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "base/unicode.h"

namespace quarv::rules {
namespace {

const std::vector<std::string>& legendary_names() {
  // Split at blanks and only once, so a two-word name needs its hyphen in the list; normalize
  // drops it before comparing.
  static const std::vector<std::string> names = text::split_white(LEGENDARY);
  return names;
}

// "Galarian Zapdos" and "alolanvulpix" are wanted as Zapdos and Vulpix: cut
// the regional word and whatever separates it from the name.
std::string base_form(std::string_view t) {
  static constexpr std::array<std::string_view, 4> prefixes = {"alolan", "galarian", "hisuian",
                                                               "paldean"};
  std::string lower = unicode::to_lower(t);
  auto prefix = std::find_if(prefixes.begin(), prefixes.end(),
                             [&](std::string_view p) { return lower.starts_with(p); });
  if (prefix == prefixes.end()) return std::string(t);
  std::size_t cut = prefix->size();
  // The prefix was found in the lower-cased copy, whose byte length can differ from the
  // original's, so the cut may fall inside a character of `t`.
  if (!unicode::is_char_boundary(t, cut)) return std::string(t);
  std::string_view rest = t.substr(cut);
  std::size_t pos = 0, start = 0;
  char32_t c;
  while (unicode::next(rest, pos, c) && !unicode::is_alphanumeric(c) && c != U'_') start = pos;
  return std::string(rest.substr(start));
}

// Widens byte by byte, which is right only for ASCII; name_key's output is.
std::u32string ascii_chars(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

// The normal form names are compared in: OCR reads o as 0 as often as not.
std::string name_key(std::string_view name) {
  std::string key = normalize(name);
  std::replace(key.begin(), key.end(), '0', 'o');
  return key;
}

bool entry_holds(const std::string& key, const Json& value, const Encounter& encounter) {
  return value_matches(value, encounter.field(key));
}

}  // namespace

bool rule_matches(const Rule& rule, const Encounter& encounter) {
  for (const auto& [key, value] : rule.items()) {
    if (key == "not_species") {
      if (value_matches(value, encounter.species)) return false;
    } else if (!entry_holds(key, value, encounter)) {
      return false;
    }
  }
  return true;
}

bool value_matches(const Json& rule_value, const Json& encounter_value) {
  // These tests apply to the whole rule value only: inside a list, true or "any" is compared as a
  // name.
  if (rule_value.is_boolean()) return truthy(encounter_value) == rule_value.get<bool>();
  if (rule_value == "any") return truthy(encounter_value);
  if (rule_value == "none") return !truthy(encounter_value);

  std::string t = value_text(encounter_value);
  std::string s = base_form(t);
  // The full text is tried as well as the base form, so a rule can ask for the regional form
  // alone: "Galarian Zapdos" against plain "Zapdos" scores 2 * 6 / 20 = 0.6 and fails.
  auto name_holds = [&](std::string_view n) {
    return names_match(n, t) || (s != t && names_match(n, s));
  };
  auto element_holds = [&](const Json& element) {
    if (element == "legendary") return std::any_of(legendary_names().begin(), legendary_names().end(), name_holds);
    return name_holds(value_text(element));
  };
  // An empty list holds for nothing, so under not_species it excludes nothing.
  if (rule_value.is_array()) return std::any_of(rule_value.begin(), rule_value.end(), element_holds);
  return element_holds(rule_value);
}

std::string value_text(const Json& value) {
  if (value.is_null()) return "";
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_string()) return value.get<std::string>();
  return json::compact(value);
}

bool truthy(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  // The JSON library counts a text as one value, whatever its length.
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return !value.empty();
}

bool names_match(std::string_view a, std::string_view b) {
  std::string ka = name_key(a), kb = name_key(b);
  if (ka == kb) return true;
  if (ka.size() < 5) return false;
  double m = double(matched_chars(ascii_chars(ka), ascii_chars(kb)));
  // "entei" against "entel" shares 4 characters: 2 * 4 / 10 = 0.8 just passes, while a second
  // wrong letter fails.
  return 2.0 * m / double(ka.size() + kb.size()) >= 0.8;
}

std::string normalize(std::string_view text) {
  std::string out = unicode::to_lower(text);
  // Accented letters are dropped, not replaced: "Flabébé" gives "flabb".
  std::erase_if(out, [](char c) { return !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')); });
  return out;
}

std::size_t matched_chars(std::u32string_view a, std::u32string_view b) {
  std::size_t best = 0, best_i = 0, best_j = 0;
  // A start with no more than `best` characters left cannot give a longer block.
  for (std::size_t i = 0; a.size() - i > best; ++i) {
    for (std::size_t j = 0; b.size() - j > best; ++j) {
      std::size_t k = 0;
      while (i + k < a.size() && j + k < b.size() && a[i + k] == b[j + k]) ++k;
      // Strictly longer, so the earliest block wins a tie.
      if (k > best) best = k, best_i = i, best_j = j;
    }
  }
  if (best == 0) return 0;
  // "articuno" against "artlcuno" takes "cuno", then "art" on the left: 7. Each call removes at
  // least one character, so the recursion ends.
  return best + matched_chars(a.substr(0, best_i), b.substr(0, best_j)) +
         matched_chars(a.substr(best_i + best), b.substr(best_j + best));
}

bool might_match_unnamed(const Encounter& encounter, const std::vector<Rule>& rules) {
  return std::any_of(rules.begin(), rules.end(), [&](const Rule& rule) {
    // Without a species key the missing name leaves nothing open.
    if (!rule.contains("species")) return false;
    return std::all_of(rule.items().begin(), rule.items().end(), [&](const auto& item) {
      const std::string& key = item.key();
      return key == "species" || key == "not_species" || entry_holds(key, item.value(), encounter);
    });
  });
}

}  // namespace quarv::rules
