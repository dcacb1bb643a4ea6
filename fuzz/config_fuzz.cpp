// config.json: parse either fails with a "config.json: " message or gives a
// Config that keeps the promises the run relies on.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/unicode.h"
#include "rules/config.h"
#include "check.h"

using namespace quarv;
using fuzz::check;

namespace {

bool holds_rule(const std::vector<Rule>& list, const Rule& rule) {
  return std::any_of(list.begin(), list.end(), [&](const Rule& r) { return json::equal(r, rule); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<Config> parsed = config::parse(text);
  if (!parsed) {
    check(parsed.error().starts_with("config.json: "));
    return 0;
  }
  const Config& c = *parsed;
  check(!c.targets.empty() || !c.notify.empty());
  for (const auto* list : {&c.targets, &c.notify, &c.post})
    for (const Rule& rule : *list) {
      check(rule.is_object() && config::unknown_keys(rule).empty());
      check(unicode::is_valid(config::rule_text(rule)) || !unicode::is_valid(text));
    }
  // Retired rules are gone; the built-in rule is there unless switched off.
  check(!holds_rule(c.notify, Rule{{"species", "legendary"}, {"reskin", "any"}}));
  check(!holds_rule(c.notify, Rule{{"species", "legendary"}, {"gradient", "any"}}));
  auto off = c.raw.find("catch_reskin_gradient");
  bool switched_off = off != c.raw.end() && off->is_boolean() && !off->get<bool>();
  check(switched_off || holds_rule(c.notify, config::reskin_gradient_rule()));
  // The catch defaults keep their places, first and in order.
  Json defaults = config::catch_defaults();
  check(c.catch_settings.size() >= defaults.size());
  auto key = c.catch_settings.items().begin();
  for (const auto& item : defaults.items()) {
    check(key.key() == item.key());
    (void)c.catch_text(item.key());
    ++key;
  }
  Config copy = c.clone();
  check(copy.raw == c.raw && copy.catch_settings == c.catch_settings && copy.notify == c.notify);
  return 0;
}
