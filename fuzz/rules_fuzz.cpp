// Rule matching: the first line is a rule (JSON), the others the encounter's
// texts. Matching never fails; a name always matches itself, and the
// normaliser keeps only ASCII letters and digits and is its own fixed point.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"
#include "rules/rules.h"
#include "check.h"

using namespace quarv;
using fuzz::check;

namespace {

std::string_view next_line(std::string_view& text) {
  std::size_t end = std::min(text.find('\n'), text.size());
  std::string_view line = text.substr(0, end);
  text.remove_prefix(std::min(end + 1, text.size()));
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<Json> rule = json::parse(next_line(text));
  Encounter e;
  e.species = next_line(text);
  e.level = next_line(text);
  e.reskin = next_line(text);
  e.gradient = next_line(text);
  e.status = next_line(text);
  std::string_view marks = next_line(text);
  e.shiny = marks.find('s') != marks.npos;
  e.tint = marks.find('t') != marks.npos;
  e.owned = marks.find('o') != marks.npos;

  if (rule && rule->is_object()) {
    (void)rules::rule_matches(*rule, e);
    (void)rules::might_match_unnamed(e, {*rule});
  }
  check(rules::rule_matches(Rule::object(), e));
  std::string n = rules::normalize(e.species);
  check(rules::normalize(n) == n);
  for (char c : n) check((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
  check(rules::names_match(e.species, e.species));
  (void)rules::names_match(e.species, e.reskin);
  return 0;
}
