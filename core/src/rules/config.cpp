#include "rules/config.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/files.h"
#include "base/text.h"
#include "base/unicode.h"

namespace quarv {
namespace {

constexpr std::array<std::string_view, 6> ACCEPTED_KEYS = {"species", "not_species", "shiny",
                                                           "tint",    "reskin",      "gradient"};

// Auto-catch rules that are no longer honoured: dropped wherever they stand.
const std::vector<Rule>& retired_rules() {
  static const std::vector<Rule> rules = {
      Rule{{"species", "legendary"}, {"reskin", "any"}},
      Rule{{"species", "legendary"}, {"gradient", "any"}},
  };
  return rules;
}

bool holds_rule(const std::vector<Rule>& list, const Rule& rule) {
  return std::any_of(list.begin(), list.end(), [&](const Rule& r) { return json::equal(r, rule); });
}

// The file's object. A broken file is an error, not an empty object: read as
// empty, it would start a run with none of the user's targets.
Result<Json> settings_object(std::string_view text) {
  // Editors on Windows start UTF-8 files with a byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto parsed = json::parse(text);
  if (!parsed) return fail("config.json: " + parsed.error());
  if (!parsed->is_object()) return fail("config.json: not a {...}");
  return std::move(parsed).value();
}

Result<void> check_fields(const std::vector<Rule>& list) {
  for (const Rule& rule : list) {
    std::vector<std::string> unknown = config::unknown_keys(rule);
    if (unknown.empty()) continue;
    std::sort(unknown.begin(), unknown.end());
    return fail(fmt::format("config.json: unknown field(s) {} in {}; use {}", text::join(unknown, ", "),
                            config::rule_text(rule), "species, shiny, tint, reskin, gradient"));
  }
  return {};
}

bool is_false(const Json& value) { return value.is_boolean() && !value.get<bool>(); }

std::string text_entry(const Json& settings, const char* key) {
  auto it = settings.find(key);
  return it == settings.end() ? "" : json::text_or(*it);
}

double number_in(const Json& object, std::string_view key, double fallback) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

}  // namespace

std::string Config::catch_text(std::string_view key) const {
  auto it = catch_settings.find(key);
  if (it == catch_settings.end() || it->is_null() || is_false(*it)) return "";
  if (it->is_string()) return it->get<std::string>();
  return json::compact(*it);
}

double Config::number(std::string_view key, double fallback) const { return number_in(raw, key, fallback); }

double Config::catch_number(std::string_view key, double fallback) const {
  return number_in(catch_settings, key, fallback);
}

namespace config {

Result<Config> load(const std::filesystem::path& path) {
  // files::read names the file by its base name; the user needs the path.
  std::string shown = files::utf8(path);
  auto data = files::read(path);
  if (!data) return fail(fmt::format("{}: {}", shown, files::reason(data.error())));
  if (!unicode::is_valid(*data)) return fail(fmt::format("{}: not UTF-8 text", shown));
  return parse(*data);
}

Result<Config> parse(std::string_view text) {
  auto settings = settings_object(text);
  if (!settings) return fail(settings.error());
  Config c;
  c.raw = std::move(settings).value();

  auto targets = rule_list(c.raw, "targets");
  if (!targets) return fail(targets.error());
  c.targets = std::move(targets).value();

  auto notify = rule_list(c.raw, "notify");
  if (!notify) return fail(notify.error());
  c.notify = std::move(notify).value();
  std::erase_if(c.notify, [](const Rule& r) { return holds_rule(retired_rules(), r); });

  auto post = rule_list(c.raw, "post");
  if (!post) return fail(post.error());
  c.post = std::move(post).value();

  for (const auto* list : {&c.targets, &c.notify, &c.post})
    if (auto checked = check_fields(*list); !checked) return fail(checked.error());

  auto builtin_switch = c.raw.find("catch_reskin_gradient");
  bool builtin_off = builtin_switch != c.raw.end() && is_false(*builtin_switch);
  if (!builtin_off && !holds_rule(c.notify, reskin_gradient_rule()))
    c.notify.push_back(reskin_gradient_rule());

  if (c.targets.empty() && c.notify.empty())
    return fail("config.json: nothing to quarv for (no targets, and nothing to catch)");

  c.catch_settings = catch_defaults();
  if (auto overlay = c.raw.find("catch"); overlay != c.raw.end() && overlay->is_object())
    for (const auto& [key, value] : overlay->items()) c.catch_settings[key] = value;

  c.webhook = text_entry(c.raw, "webhook");
  c.ping = text_entry(c.raw, "ping");
  return c;
}

Result<std::vector<Rule>> rule_list(const Json& settings, std::string_view key) {
  auto it = settings.find(key);
  if (it == settings.end() || it->is_null()) return std::vector<Rule>{};
  if (!it->is_array()) return fail(fmt::format("config.json: {} isn't a list", key));
  std::vector<Rule> list;
  for (const Json& element : *it) {
    if (!element.is_object()) return fail(fmt::format("config.json: {} has a rule that isn't a {{...}}", key));
    list.push_back(element);
  }
  return list;
}

std::vector<std::string> unknown_keys(const Rule& rule) {
  std::vector<std::string> unknown;
  for (const auto& [key, value] : rule.items())
    if (std::find(ACCEPTED_KEYS.begin(), ACCEPTED_KEYS.end(), key) == ACCEPTED_KEYS.end())
      unknown.push_back(key);
  return unknown;
}

Rule reskin_gradient_rule() { return Rule{{"reskin", "any"}, {"gradient", "any"}}; }

Json catch_defaults() {
  return Json{
      {"first_ball", "Quick Ball"},
      {"sleep_move", "Yawn"},
      {"guard_move", "Protect"},
      {"asleep_ball", "Repeat Ball"},
      {"awake_ball", "Repeat Ball"},
      {"new_ball", "Timer Ball"},
      {"level_ball", "Level Ball"},
      {"max_balls", 6767u},
      {"timer_ball", "Timer Ball"},
      {"timer_after", 9u},
      {"max_turns", 6767u},
      {"legendary_max_balls", 6767u},
      {"legendary_max_turns", 6767u},
      {"heal_below", 0.4},
      {"heal_item", "Full Restore"},
      {"pp_item", "Max Elixir"},
      {"on_fail", "hold"},
      {"sleep_with", "Clodsire"},
  };
}

std::string rule_text(const Rule& rule) {
  std::vector<std::string> parts;
  for (const auto& [key, value] : rule.items()) parts.push_back(rule_value_text(key, value));
  return text::join(parts, ", ");
}

std::string rule_value_text(std::string_view key, const Json& value) {
  if (value.is_boolean() || value.is_string()) return fmt::format("{}={}", key, rules::value_text(value));
  if (!value.is_array()) return fmt::format("{}={}", key, json::compact(value));
  std::vector<std::string> elements;
  for (const Json& element : value)
    elements.push_back(element.is_string() ? fmt::format("'{}'", element.get<std::string>())
                                           : json::compact(element));
  return fmt::format("{}=[{}]", key, text::join(elements, ", "));
}

}  // namespace config
}  // namespace quarv
