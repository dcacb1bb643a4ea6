// The practice game's script: its wild battles, read from a JSON file or the
// command line.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "game.h"
#include "image/layout.h"

namespace quarv::practice {
namespace {

// A key's value of the expected kind, or an error naming where it stands.
Result<double> number(const Json& v, std::string_view where) {
  // The kind is tested before the value is fetched, as fetching a double from a text would throw.
  if (!v.is_number() || !std::isfinite(v.get<double>())) return fail(fmt::format("{}: not a number", where));
  return v.get<double>();
}

Result<double> seconds(const Json& v, std::string_view where) {
  auto n = number(v, where);
  // An error from number passes through as it is; 0 itself is allowed.
  if (n && *n < 0) return fail(fmt::format("{}: less than 0 s", where));
  return n;
}

Result<std::string> text(const Json& v, std::string_view where) {
  if (!v.is_string()) return fail(fmt::format("{}: not a text", where));
  return v.get<std::string>();
}

Result<bool> flag(const Json& v, std::string_view where) {
  if (!v.is_boolean()) return fail(fmt::format("{}: not true or false", where));
  return v.get<bool>();
}

// The first bad item ends the reading, and its index goes into the message: a number as third item
// of battles[0].chat gives "battles[0].chat[2]: not a text".
Result<std::vector<std::string>> texts(const Json& v, std::string_view where) {
  if (!v.is_array()) return fail(fmt::format("{}: not a list", where));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    auto t = text(v[i], fmt::format("{}[{}]", where, i));
    if (!t) return Error{t.error()};
    out.push_back(std::move(*t));
  }
  return out;
}

// Both keys are optional: one that is absent leaves the default of RobloxClosing.
Result<RobloxClosing> read_closing(const Json& c, std::string_view where) {
  if (!c.is_object()) return fail(fmt::format("{}: not an object", where));
  RobloxClosing closing;
  for (const auto& [key, v] : c.items()) {
    std::string at = fmt::format("{}.{}", where, key);
    // Tested before the value is read, so a misspelt key is reported as unknown whatever it holds,
    // and the choice of field below can take anything but "at" as "seconds".
    if (key != "at" && key != "seconds") return fail(fmt::format("{}: unknown key", at));
    auto s = seconds(v, at);
    if (!s) return Error{s.error()};
    (key == "at" ? closing.at : closing.seconds) = *s;
  }
  return closing;
}

// Each key writes straight into the battle, and an absent one keeps its default. The setters
// cannot return from this function, so they leave their error in done, which is checked once after
// the chain of keys.
Result<WildBattle> read_battle(const Json& b, std::string_view where) {
  if (!b.is_object()) return fail(fmt::format("{}: not an object", where));
  WildBattle battle;
  Encounter& e = battle.enemy;
  for (const auto& [key, v] : b.items()) {
    std::string at = fmt::format("{}.{}", where, key);
    Result<void> done;
    auto set_text = [&](std::string& field) {
      // An unsigned number is turned into its digits, so 7 and "7" give the same level. This holds
      // for each field set through here, not for the level alone; -7 and 7.5 are not unsigned and
      // end as "not a text".
      auto t = v.is_number_unsigned() ? Result<std::string>(std::to_string(v.get<std::uint64_t>())) : text(v, at);
      if (t) field = *t; else done = fail(t.error());
    };
    auto set_flag = [&](bool& field) {
      auto f = flag(v, at);
      if (f) field = *f; else done = fail(f.error());
    };
    if (key == "species") set_text(e.species);
    else if (key == "level") set_text(e.level);  // a whole number or a text
    else if (key == "status") set_text(e.status);
    else if (key == "reskin") set_text(e.reskin);
    else if (key == "gradient") set_text(e.gradient);
    else if (key == "shiny") set_flag(e.shiny);
    else if (key == "tint") set_flag(e.tint);
    else if (key == "owned") set_flag(e.owned);
    else if (key == "after") {
      auto s = seconds(v, at);
      if (s) battle.after = *s; else done = fail(s.error());
    } else if (key == "flees_after") {
      auto s = seconds(v, at);
      if (s) battle.flees_after = *s; else done = fail(s.error());
    } else if (key == "chat") {
      auto lines = texts(v, at);
      if (lines) battle.chat = std::move(*lines); else done = fail(lines.error());
    } else {
      done = fail(fmt::format("{}: unknown key", at));
    }
    // Checked for each key, so the first error ends the battle before a later key can hide it.
    if (!done) return Error{done.error()};
  }
  return battle;
}

}  // namespace

double fitting_scale(std::uint32_t width, std::uint32_t height) {
  return std::min(width / 2560.0, height / 1440.0);
}

// Changes the script it is given rather than making a new one: absent keys leave their fields
// alone, and battles and closings are added after those already there. On an error, what was read
// before it stays in place, so the caller should not use the script then.
Result<void> read_script(const Json& script, GameScript& into) {
  if (!script.is_object()) return fail("the script is not a JSON object");
  for (const auto& [key, v] : script.items()) {
    if (key == "scale") {
      // Zero and negative scales need no test of their own, as the width check below refuses them.
      auto s = number(v, key);
      if (!s) return Error{s.error()};
      // The Mute button must stay a button: below 8 pixels wide the game is not readable.
      if (*s * layout::MUTE_WIDTH < 8) return fail("scale: too small");
      into.scale = *s;
    } else if (key == "run_animation") {
      auto s = seconds(v, key);
      if (!s) return Error{s.error()};
      into.run_animation = *s;
    } else if (key == "battles") {
      if (!v.is_array()) return fail("battles: not a list");
      for (std::size_t i = 0; i < v.size(); ++i) {
        // The index becomes the start of every message from inside the battle, such as
        // "battles[1].after: less than 0 s".
        auto b = read_battle(v[i], fmt::format("battles[{}]", i));
        if (!b) return Error{b.error()};
        into.battles.push_back(std::move(*b));
      }
    } else if (key == "closings") {
      if (!v.is_array()) return fail("closings: not a list");
      for (std::size_t i = 0; i < v.size(); ++i) {
        auto c = read_closing(v[i], fmt::format("closings[{}]", i));
        if (!c) return Error{c.error()};
        into.closings.push_back(*c);
      }
    } else {
      return fail(fmt::format("{}: unknown key", key));
    }
  }
  return {};
}

// Splits at the first colon: "Pidgey:7" gives species "Pidgey" and level "7", while ":7" is an
// error for want of a species. The level is taken as text and not checked here.
Result<WildBattle> battle_from_text(std::string_view text) {
  WildBattle b;
  auto colon = text.find(':');
  // Without a colon the position is npos, and the substring is then the whole text.
  b.enemy.species = std::string(text.substr(0, colon));
  // Only a colon sets the level: "Pidgey" keeps the default one, "Pidgey:" makes it empty.
  if (colon != std::string_view::npos) b.enemy.level = std::string(text.substr(colon + 1));
  if (b.enemy.species.empty()) return fail(fmt::format("\"{}\": no species", text));
  return b;
}

}  // namespace quarv::practice
