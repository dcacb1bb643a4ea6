/*
 * Builds a set of normalised species names from SPECIES_LIST on first use and looks up recognised
 * text in it, first whole, then piece by piece. The list and the text must go through the same
 * rules::normalize to meet.
 */
#include "image/reader.h"

#include "base/unicode.h"
#include "rules/rules.h"

namespace quarv::reader {
namespace {

std::unordered_set<std::string> build_species_set() {
  std::unordered_set<std::string> names;
  std::string_view rest = SPECIES_LIST;
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    // A last line without CR LF gives npos, which takes all that is left and ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    // An empty entry would match any piece that normalises to nothing.
    if (std::string name = rules::normalize(line); !name.empty()) names.insert(std::move(name));
  }
  return names;
}

}  // namespace

const std::unordered_set<std::string>& species_set() {
  // Never destroyed, like the patterns: threads may still read it at exit.
  static const auto& names = *new std::unordered_set<std::string>(build_species_set());
  return names;
}

bool is_known_species(std::string_view text) {
  const auto& names = species_set();
  std::string whole = rules::normalize(text);
  if (whole.empty()) return false;
  if (names.contains(whole)) return true;
  // "Alolan Vulpix", "Galarian-Ponyta": a regional word before the name.
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("- ", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    if (unicode::char_count(piece) >= 3 && names.contains(rules::normalize(piece))) return true;
    // For "Alolan Vulpix" the pieces start at 0 and 7; then start is 14, past the size of 13, and
    // the loop ends.
    start = end + 1;
  }
  return false;
}

}  // namespace quarv::reader
