#pragma once
// The user's settings from config.json: the webhook, the three rule lists and
// the catch settings. Problems come back as one message starting
// "config.json: " (or the path, for a file that cannot be read), and the run
// does not start.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "rules/rules.h"

namespace quarv {

struct Config {
  // The file's whole object; modules look up their own keys in it.
  Json raw = Json::object();
  std::string webhook;
  std::string ping;
  std::vector<Rule> targets;  // wanted: held for the user
  std::vector<Rule> notify;   // caught automatically
  std::vector<Rule> post;     // posted only
  // The catch defaults, overlaid with the file's "catch" entries.
  Json catch_settings = Json::object();

  // A catch setting as text; empty for a missing, null or false setting.
  std::string catch_text(std::string_view key) const;
  // A number from the file's object (an integer of either sign or a
  // floating-point number); anything else, or no such key, is the fallback.
  double number(std::string_view key, double fallback) const;
  // The same for a catch setting.
  double catch_number(std::string_view key, double fallback) const;
  Config clone() const { return *this; }
};

namespace config {

Result<Config> load(const std::filesystem::path& path);
Result<Config> parse(std::string_view text);

// The rules under `key`: absent or null is an empty list.
Result<std::vector<Rule>> rule_list(const Json& settings, std::string_view key);
// The rule's keys that the settings file does not accept, in the rule's order.
std::vector<std::string> unknown_keys(const Rule& rule);

// The keys of the settings object that nothing reads, and those of its
// "catch" that the catch plan does not read, in their order. They are
// ignored; the run names them as it starts, since a misspelt key would
// otherwise just be missing.
std::vector<std::string> unknown_settings(const Json& settings);
std::vector<std::string> unknown_catch_settings(const Json& settings);

// Catches whatever shows both a reskin and a gradient.
Rule reskin_gradient_rule();
Json catch_defaults();

// "species=['Pikachu', 'Eevee'], shiny=True"
std::string rule_text(const Rule& rule);
std::string rule_value_text(std::string_view key, const Json& value);

}  // namespace config
}  // namespace quarv
