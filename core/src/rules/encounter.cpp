/*
 * Gives one encounter reading three uses: rules fetch its fields by key, people and logs get it as
 * text, and same_battle tells whether two readings belong together. Nothing here changes a
 * reading.
 */
#include "rules/encounter.h"

#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"
#include "base/util.h"
#include "rules/rules.h"

namespace quarv {

// An unread text field comes back as an empty string, so null is left to mean a key that names no
// field.
Json Encounter::field(std::string_view key) const {
  if (key == "species") return species;
  if (key == "level") return level;
  if (key == "reskin") return reskin;
  if (key == "gradient") return gradient;
  if (key == "status") return status;
  if (key == "shiny") return shiny;
  if (key == "tint") return tint;
  if (key == "owned") return owned;
  return nullptr;
}

std::string Encounter::label() const {
  std::vector<std::string> tags;
  if (!reskin.empty()) tags.push_back(util::title_case(reskin) + " reskin");
  if (!gradient.empty()) tags.push_back(util::title_case(gradient) + " gradient");
  if (shiny) tags.emplace_back("Shiny");
  if (tint) tags.emplace_back("Tinted");
  // The trim takes off the leading space left when there are no tags, and the trailing one when
  // the species is empty.
  return std::string(unicode::trim(fmt::format("{} {}", text::join(tags, ", "), species)));
}

std::string Encounter::text() const {
  std::vector<std::string> words;
  if (shiny) words.emplace_back("shiny");
  words.push_back(species.empty() ? "?" : species);
  if (!level.empty()) words.push_back("Lv" + level);

  std::vector<std::string> extras;
  if (!reskin.empty()) extras.push_back("reskin " + reskin);
  if (!gradient.empty()) extras.push_back("gradient " + gradient);
  if (tint) extras.emplace_back("tint");

  std::string out = text::join(words, " ");
  if (!extras.empty()) out += "  (" + text::join(extras, ", ") + ")";
  return out;
}

bool Encounter::same_battle(const Encounter& a, const Encounter& b) {
  auto known = [](const std::string& v) { return !v.empty() && v != "?"; };
  // An unknown value fits anything: reskin "Ice" agrees with "" and with "?", and only two known
  // names are compared. So two readings that each agree with a third may still differ from each
  // other.
  auto alike = [&](const std::string& x, const std::string& y) {
    return !known(x) || !known(y) || rules::names_match(x, y);
  };
  if (!a.level.empty() && !b.level.empty() && a.level != b.level) return false;
  // The species gets no such allowance and goes straight to names_match.
  return rules::names_match(a.species, b.species) && alike(a.reskin, b.reskin) && alike(a.gradient, b.gradient);
}

}  // namespace quarv
