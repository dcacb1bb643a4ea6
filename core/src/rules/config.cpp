/*
 * Turns the text of config.json into a checked Config, or into one error message. load reads the
 * file and checks its encoding; parse then builds the three rule lists, checks their fields, adds
 * the built-in catch rule and lays the file's "catch" entries over the defaults. The first problem
 * ends the parse, so no half-filled Config gets out. An unknown key inside a rule is such a
 * problem, while unknown settings are only listed by separate functions for the caller to show.
 */
#include "rules/config.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "base/files.h"
#include "base/text.h"
#include "base/unicode.h"

namespace quarv {
namespace {

constexpr std::array<std::string_view, 6> ACCEPTED_KEYS = {"species", "not_species", "shiny",
                                                           "tint",    "reskin",      "gradient"};

// The settings some part of the program reads; "catch" holds the catch
// defaults' keys and "lead".
constexpr std::array<std::string_view, 12> KNOWN_SETTINGS = {
    "webhook", "ping", "targets", "notify", "post", "catch_reskin_gradient", "catch",
    "status_every_minutes", "quiet_alert_minutes", "save_after_catch", "keepalive_seconds", "web_balls"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view key) {
  return std::find(names.begin(), names.end(), key) != names.end();
}

// The object's keys that `known` refuses, in the object's order.
template <typename Known>
std::vector<std::string> keys_outside(const Json& object, const Known& known) {
  // Anything but an object gives an empty list; unknown_catch_settings relies on this, as "catch"
  // may hold any kind of value.
  std::vector<std::string> outside;
  if (!object.is_object()) return outside;
  for (const auto& [key, value] : object.items())
    if (!known(key)) outside.push_back(key);
  return outside;
}

// Auto-catch rules that are no longer honoured: dropped wherever they stand.
const std::vector<Rule>& retired_rules() {
  static const std::vector<Rule> rules = {
      Rule{{"species", "legendary"}, {"reskin", "any"}},
      Rule{{"species", "legendary"}, {"gradient", "any"}},
  };
  return rules;
}

// Compares whole rules, so a rule with one key more than a listed one does not count as held.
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
  // Valid JSON such as [] or 5 stops here, because everything after this looks settings up by key.
  if (!parsed->is_object()) return fail("config.json: not a {...}");
  return std::move(parsed).value();
}

// An empty list passes too, since all_of is true when there is nothing to test.
bool is_names(const Json& value) {
  if (value.is_string()) return true;
  return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); });
}

// What an accepted key may hold, as the message names it; none when the value
// fits. A value of another kind would match by its text ("yes" counts as
// true, 5 as a name), which is never what the user meant.
std::optional<std::string_view> wrong_kind(std::string_view key, const Json& value) {
  // "shiny": "yes" ends here with "true or false", while "species": true falls through to the last
  // message.
  if (key == "shiny" || key == "tint") {
    if (value.is_boolean()) return std::nullopt;
    return "true or false";
  }
  // A reskin or gradient of true or false asks whether there is one at all.
  if (key == "reskin" || key == "gradient") {
    if (value.is_boolean() || is_names(value)) return std::nullopt;
    return "a name, a list of names, true or false";
  }
  if (is_names(value)) return std::nullopt;
  return "a name or a list of names";
}

Result<void> check_rule(const Rule& rule) {
  // Unknown keys go first: wrong_kind takes any key it does not recognise for a name field, so a
  // misspelt "shinny": true would otherwise be told to use a name.
  std::vector<std::string> unknown = config::unknown_keys(rule);
  if (!unknown.empty()) {
    // Sorted so that the message does not depend on the order of the keys in the file.
    std::sort(unknown.begin(), unknown.end());
    return fail(fmt::format("config.json: unknown field(s) {} in {}; use {}", text::join(unknown, ", "),
                            config::rule_text(rule), "species, shiny, tint, reskin, gradient"));
  }
  for (const auto& [key, value] : rule.items())
    if (std::optional<std::string_view> wanted = wrong_kind(key, value))
      return fail(fmt::format("config.json: {} can't be {} in {}; use {}", key, json::compact(value),
                              config::rule_text(rule), *wanted));
  return {};
}

Result<void> check_fields(const std::vector<Rule>& list) {
  for (const Rule& rule : list)
    if (Result<void> checked = check_rule(rule); !checked) return checked;
  return {};
}

// Only a literal false counts; null, 0 and the text "false" do not.
bool is_false(const Json& value) { return value.is_boolean() && !value.get<bool>(); }

std::string text_entry(const Json& settings, const char* key) {
  auto it = settings.find(key);
  return it == settings.end() ? "" : json::text_or(*it);
}

double number_in(const Json& object, std::string_view key, double fallback) {
  auto it = object.find(key);
  // No conversion from text: "5" in quotes gives the fallback, not 5.
  if (it == object.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

}  // namespace

std::string Config::catch_text(std::string_view key) const {
  auto it = catch_settings.find(key);
  // This lets the file switch a default off: "sleep_with": false replaces the default name and
  // reads as empty text.
  if (it == catch_settings.end() || it->is_null() || is_false(*it)) return "";
  // A string is returned as it is, because compact JSON would keep its quotes. Other kinds take
  // their JSON form, so 9 becomes "9".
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
  // Checked here and not in parse, so a caller that passes text straight to parse gets no such
  // check.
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
  // Only the notify list is filtered; the same rule under "targets" or "post" stays. This runs
  // before the built-in rule is added and before the empty-list test, so a retired rule does not
  // count as something to catch.
  std::erase_if(c.notify, [](const Rule& r) { return holds_rule(retired_rules(), r); });

  auto post = rule_list(c.raw, "post");
  if (!post) return fail(post.error());
  c.post = std::move(post).value();

  // The lists are checked in this order, so with faults in several the user sees the one in
  // "targets" first.
  for (const auto* list : {&c.targets, &c.notify, &c.post})
    if (auto checked = check_fields(*list); !checked) return fail(checked.error());

  // The built-in rule is on unless the switch is literally false: a missing key, null or true all
  // leave it on. A user's own equal rule keeps it from being added twice.
  auto builtin_switch = c.raw.find("catch_reskin_gradient");
  bool builtin_off = builtin_switch != c.raw.end() && is_false(*builtin_switch);
  if (!builtin_off && !holds_rule(c.notify, reskin_gradient_rule()))
    c.notify.push_back(reskin_gradient_rule());

  // Tested after the built-in rule went in, so an empty {} passes with that one rule. With the
  // switch false, a file that has only "post" rules is refused.
  if (c.targets.empty() && c.notify.empty())
    return fail("config.json: nothing to quarv for (no targets, and nothing to catch)");

  // Laid over key by key: {"max_balls": 20} changes that one entry and keeps the other defaults. A
  // null also replaces its default; catch_text then reads it as empty and catch_number as the
  // caller's fallback. A "catch" that is not an object leaves the defaults untouched.
  c.catch_settings = catch_defaults();
  if (auto overlay = c.raw.find("catch"); overlay != c.raw.end() && overlay->is_object())
    for (const auto& [key, value] : overlay->items()) c.catch_settings[key] = value;

  c.webhook = text_entry(c.raw, "webhook");
  c.ping = text_entry(c.raw, "ping");
  return c;
}

// Checks the shape only; the keys and values of each rule are left to check_fields. One element
// that is not an object fails the whole list, so no rule is silently skipped.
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
  return keys_outside(rule, [](const std::string& key) { return among(ACCEPTED_KEYS, key); });
}

std::vector<std::string> unknown_settings(const Json& settings) {
  return keys_outside(settings, [](const std::string& key) { return among(KNOWN_SETTINGS, key); });
}

std::vector<std::string> unknown_catch_settings(const Json& settings) {
  auto overlay = settings.find("catch");
  if (overlay == settings.end()) return {};
  static const Json defaults = catch_defaults();
  // "lead" is named apart because it has no default, and the defaults' keys serve as the list of
  // known ones.
  return keys_outside(*overlay, [](const std::string& key) { return key == "lead" || defaults.contains(key); });
}

Rule reskin_gradient_rule() { return Rule{{"reskin", "any"}, {"gradient", "any"}}; }

// Each call builds a fresh object, so parse can overlay its own copy. The keys also decide what
// unknown_catch_settings accepts: a new catch setting needs an entry here, or it is reported as
// unknown.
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

// Must cope with any kind of value, since check_rule prints rules it is about to refuse. List
// elements that are strings get single quotes and others their JSON form, so ["Eevee", 5] under
// species gives species=['Eevee', 5].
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
