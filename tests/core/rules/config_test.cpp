/*
 * Checks how the text of config.json becomes a Config or a single error message. Parsing skips a
 * byte order mark, reads the three rule lists, checks their keys and values, drops retired rules,
 * adds the built-in one and lays the catch entries over the defaults. Loading adds the errors of
 * reading the file itself. The helper functions that print rules and find unknown names are also
 * tested on their own.
 */
#include "rules/config.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/temp_dir.h"

namespace quarv {
namespace {

// The three bytes of the UTF-8 byte order mark, which some editors put at the start of a file.
const std::string BOM = "\xEF\xBB\xBF";
// The rule that parsing adds to notify unless the config turns it off or already has it.
const Rule BUILTIN{{"reskin", "any"}, {"gradient", "any"}};

// For texts that must parse. A failure is recorded with its message, and an empty Config is
// returned so that the test can go on without reading a value that isn't there.
Config parsed(std::string_view text) {
  auto c = config::parse(text);
  EXPECT_TRUE(c.ok()) << text << ": " << c.error();
  return c.ok() ? std::move(c).value() : Config{};
}

// Gives the keys in the order the object holds them, so that tests can compare order as well as
// content.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& item : object.items()) out.push_back(item.key());
  return out;
}

// Unknown fields are sorted in the message, capitals first, while the rule after them keeps its
// own order: tint2 and Colour are reported as "Colour, tint2" in "tint2=True, Colour=red". A bad
// value is quoted as JSON, but the same value inside the rule text is written in that text's
// style, so true appears once as true and once as True.
TEST(Config, ErrorMessages) {
  // The common end of the messages about unknown fields.
  const std::string use = "; use species, shiny, tint, reskin, gradient";
  struct Case {
    const char* text;
    std::string error;
  } cases[] = {
      {R"({"targets": {}})", "config.json: targets isn't a list"},
      {R"({"targets": "Pikachu"})", "config.json: targets isn't a list"},
      {R"({"notify": ["Pikachu"]})", "config.json: notify has a rule that isn't a {...}"},
      {R"({"post": [{}, 5]})", "config.json: post has a rule that isn't a {...}"},
      // The lists are checked in the order targets, notify, post, whatever the file's order.
      {R"({"post": 5, "notify": 5, "targets": 5})", "config.json: targets isn't a list"},
      // Every list is read before any rule's keys are checked.
      {R"({"targets": [{"level": 5}], "post": 5})", "config.json: post isn't a list"},
      {R"({"targets": [{"species": "Mew", "level": "5"}]})",
       "config.json: unknown field(s) level in species=Mew, level=5" + use},
      {R"({"targets": [{"tint2": true, "Colour": "red"}]})",
       "config.json: unknown field(s) Colour, tint2 in tint2=True, Colour=red" + use},
      // Only the first offending rule is reported.
      {R"({"post": [{"owned": true}], "targets": [{"species": "Mew"}], "notify": [{"status": "SLP"}, {"x": 1}]})",
       "config.json: unknown field(s) status in status=SLP" + use},
      {R"({"catch_reskin_gradient": false})", "config.json: nothing to quarv for (no targets, and nothing to catch)"},
      {R"({"catch_reskin_gradient": false, "post": [{"species": "Mew"}]})",
       "config.json: nothing to quarv for (no targets, and nothing to catch)"},
      {R"({"catch_reskin_gradient": false, "notify": [{"gradient": "any", "species": "legendary"}]})",
       "config.json: nothing to quarv for (no targets, and nothing to catch)"},
      // A top level that is not an object.
      {"[]", "config.json: not a {...}"},
      {R"("targets")", "config.json: not a {...}"},
      {"null", "config.json: not a {...}"},
      {"[{\"targets\": []}]", "config.json: not a {...}"},
      // A value the key cannot hold: it would match by its text ("yes" is true).
      {R"({"targets": [{"species": "Eevee", "shiny": "yes"}]})",
       R"(config.json: shiny can't be "yes" in species=Eevee, shiny=yes; use true or false)"},
      {R"({"notify": [{"tint": 1}]})", "config.json: tint can't be 1 in tint=1; use true or false"},
      {R"({"targets": [{"species": 5}]})",
       "config.json: species can't be 5 in species=5; use a name or a list of names"},
      {R"({"targets": [{"species": true}]})",
       "config.json: species can't be true in species=True; use a name or a list of names"},
      {R"({"post": [{"not_species": ["Rattata", null]}]})",
       "config.json: not_species can't be [\"Rattata\",null] in not_species=['Rattata', null]; use a name or a list "
       "of names"},
      {R"({"targets": [{"reskin": {"name": "Ice"}}]})",
       R"(config.json: reskin can't be {"name":"Ice"} in reskin={"name":"Ice"}; )"
       "use a name, a list of names, true or false"},
      {R"({"targets": [{"species": "Mew"}, {"gradient": 0}]})",
       "config.json: gradient can't be 0 in gradient=0; use a name, a list of names, true or false"},
      // An unknown field comes first in its rule; the first rule at fault is reported.
      {R"({"targets": [{"shiny": "yes", "level": 5}]})",
       "config.json: unknown field(s) level in shiny=yes, level=5" + use},
      {R"({"targets": [{"tint": null}], "post": [{"Colour": 1}]})",
       "config.json: tint can't be null in tint=null; use true or false"},
  };
  // The "nothing to quarv for" cases show what doesn't count as something to look for: a post rule
  // alone, and a legendary rule with gradient "any", which is removed as retired before the check.
  for (const auto& c : cases) {
    auto result = config::parse(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }
}

// The texts are empty, blank, have a comma too many, lack a closing bracket, or go on after the
// first value. The expected reason is taken from the JSON reader itself, so its wording can change
// without breaking this test.
TEST(Config, BrokenJsonIsReportedWithTheReadersReason) {
  for (const std::string& text : std::vector<std::string>{"", " \n", R"({"targets": [{"species": "Mew"}],})", R"({"targets": [{"species": "Mew"})",
                           R"({"targets": []} {"notify": []})", R"({"targets": [{"species": "Mew"}]} x)",
                           BOM + "{\"targets\": [,]}"}) {
    auto result = config::parse(text);
    ASSERT_FALSE(result.ok()) << text;
    // The mark is cut off here too, because parse removes it before reading; otherwise the two
    // reasons would describe different texts.
    std::string without_bom = text.starts_with(BOM) ? text.substr(3) : text;
    EXPECT_EQ(result.error(), "config.json: " + json::parse(without_bom).error()) << text;
    EXPECT_NE(result.error().find("line "), std::string::npos) << result.error();
  }
}

TEST(Config, ByteOrderMarkIsSkipped) {
  Config c = parsed(BOM + R"({"targets": [{"species": "Mew"}], "webhook": "https://example.test/hook"})");
  ASSERT_EQ(c.targets.size(), 1u);
  EXPECT_EQ(c.targets[0], Rule({{"species", "Mew"}}));
  EXPECT_EQ(c.webhook, "https://example.test/hook");

  // With the mark skipped, the text is valid JSON of the wrong type, so the error is about the
  // type and not about broken JSON.
  auto not_object = config::parse(BOM + "[]");
  ASSERT_FALSE(not_object.ok());
  EXPECT_EQ(not_object.error(), "config.json: not a {...}");
}

// Even an empty object is a valid config, since the built-in rule gives the run something to
// catch.
TEST(Config, EmptyObjectGivesTheDefaults) {
  Config c = parsed("{}");
  EXPECT_EQ(c.raw, Json::object());
  EXPECT_TRUE(c.targets.empty());
  EXPECT_TRUE(c.post.empty());
  ASSERT_EQ(c.notify.size(), 1u);
  // Key order is checked separately from equality, because it decides how the rule reads when
  // printed.
  EXPECT_EQ(keys(c.notify[0]), keys(BUILTIN));
  EXPECT_EQ(c.notify[0], BUILTIN);
  EXPECT_EQ(c.catch_settings, config::catch_defaults());
  // Pins the number of catch settings, so adding or removing a default means changing this line as
  // well.
  EXPECT_EQ(c.catch_settings.size(), 18u);
  EXPECT_EQ(c.webhook, "");
  EXPECT_EQ(c.ping, "");

  // The terminal modes' fallback text.
  Config fallback = parsed(R"({"targets": [], "notify": []})");
  EXPECT_EQ(fallback.notify, std::vector<Rule>{BUILTIN});
}

// A null notify counts as a missing list, and a ping that isn't text becomes empty; neither is an
// error. The raw object still holds the file as written, including keys like "extra" that mean
// nothing here.
TEST(Config, WholeFileIsTheSettingsObject) {
  const char* text = R"({"webhook": " https://example.test/hook ", "ping": 5,
    "targets": [{"species": ["Pikachu", "Eevee"], "shiny": true}], "notify": null,
    "post": [{"tint": true}], "keepalive_seconds": 2.5, "web_balls": ["Ultra Ball"], "extra": {"kept": 1}})";
  Config c = parsed(text);
  EXPECT_EQ(c.raw, Json::parse(text));
  EXPECT_EQ(keys(c.raw).front(), "webhook");
  EXPECT_EQ(c.webhook, " https://example.test/hook ");  // the run start trims it
  EXPECT_EQ(c.ping, "");
  EXPECT_EQ(c.targets, (std::vector<Rule>{Rule{{"species", {"Pikachu", "Eevee"}}, {"shiny", true}}}));
  EXPECT_EQ(c.notify, std::vector<Rule>{BUILTIN});
  EXPECT_EQ(c.post, std::vector<Rule>{Rule({{"tint", true}})});
}

// The built-in rule goes to the end of notify. If the config already has it, with its keys in
// either order, that one stays in its place and no second is added.
TEST(Config, BuiltInRuleIsAddedOnce) {
  struct Case {
    const char* text;
    std::vector<Rule> notify;
  } cases[] = {
      {R"({"notify": [{"species": "Mew"}]})", {Rule({{"species", "Mew"}}), BUILTIN}},
      {R"({"notify": [{"gradient": "any", "reskin": "any"}, {"species": "Mew"}]})",
       {Rule{{"gradient", "any"}, {"reskin", "any"}}, Rule({{"species", "Mew"}})}},
      // Only the boolean false turns it off.
      {R"({"catch_reskin_gradient": "false", "notify": []})", {BUILTIN}},
      {R"({"catch_reskin_gradient": 0})", {BUILTIN}},
      {R"({"catch_reskin_gradient": null})", {BUILTIN}},
      {R"({"catch_reskin_gradient": false, "notify": [{"species": "Mew"}]})", {Rule({{"species", "Mew"}})}},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text).notify, c.notify) << c.text;
}

// A rule is retired only if it consists of legendary plus either reskin or gradient "any" and
// nothing else. Of the six rules the second, fourth and last go; the fifth stays because of its
// extra shiny key.
TEST(Config, RetiredRulesAreRemovedWhateverTheirKeyOrder) {
  Config c = parsed(R"({"notify": [
    {"species": "Mew"},
    {"reskin": "any", "species": "legendary"},
    {"species": "Eevee"},
    {"species": "legendary", "gradient": "any"},
    {"species": "legendary", "reskin": "any", "shiny": true},
    {"species": "legendary", "reskin": "any"}]})");
  std::vector<Rule> expected = {
      Rule({{"species", "Mew"}}),
      Rule({{"species", "Eevee"}}),
      Rule{{"species", "legendary"}, {"reskin", "any"}, {"shiny", true}},
      BUILTIN,
  };
  EXPECT_EQ(c.notify, expected);
}

// An entry with a known name replaces the default's value without moving it, so max_balls stays at
// index 7, and a new name such as foo goes to the end.
TEST(Config, CatchEntriesOverlayTheDefaultsInPlace) {
  Config c = parsed(R"({"catch": {"foo": "bar", "max_balls": 10}})");
  std::vector<std::string> expected = keys(config::catch_defaults());
  expected.push_back("foo");
  EXPECT_EQ(keys(c.catch_settings), expected);
  EXPECT_EQ(keys(c.catch_settings)[7], "max_balls");
  EXPECT_EQ(c.catch_text("max_balls"), "10");
  EXPECT_EQ(c.catch_text("foo"), "bar");
  EXPECT_EQ(c.catch_text("lead"), "");

  // A catch value that isn't an object is ignored without an error, and an empty one changes
  // nothing.
  for (const char* ignored : {R"({"catch": [1]})", R"({"catch": "x"})", R"({"catch": {}})", R"({"catch": null})"})
    EXPECT_EQ(parsed(ignored).catch_settings, config::catch_defaults()) << ignored;
}

// Text comes back without quotes and numbers as written. false, null and a missing name all give
// an empty text, so a caller can't tell them apart, while 0 gives "0" and true gives "true". Lists
// and objects come back as compact JSON. The last keys in the table are not in this config and
// show the defaults.
TEST(Config, CatchText) {
  Config c = parsed(R"({"catch": {"lead": "Clodsire", "a": false, "b": true, "c": null, "d": [1, "x"],
    "e": {"k": 1}, "f": 0, "g": -2, "h": 1.5, "i": ""}})");
  struct Case {
    const char* key;
    const char* text;
  } cases[] = {
      {"lead", "Clodsire"},  {"a", ""},           {"b", "true"},       {"c", ""},
      {"d", R"([1,"x"])"},   {"e", R"({"k":1})"}, {"f", "0"},          {"g", "-2"},
      {"h", "1.5"},          {"i", ""},           {"missing", ""},     {"max_balls", "6767"},
      {"timer_after", "9"},  {"heal_below", "0.4"}, {"first_ball", "Quick Ball"}, {"on_fail", "hold"},
  };
  for (const auto& k : cases) EXPECT_EQ(c.catch_text(k.key), k.text) << k.key;
}

// Booleans directly under a key print as True and False, but inside a list they stay true and
// false. Texts are bare on their own and in single quotes within a list; null is written the same
// in both places, and an object is printed as JSON.
TEST(Config, RuleText) {
  struct Case {
    Rule rule;
    const char* text;
  } cases[] = {
      {BUILTIN, "reskin=any, gradient=any"},
      {Rule{{"species", {"Pikachu", "Eevee"}}, {"shiny", true}}, "species=['Pikachu', 'Eevee'], shiny=True"},
      {Rule::object(), ""},
      {Rule{{"tint", false}, {"species", Json::array({"a", true, 5, nullptr})}}, "tint=False, species=['a', true, 5, null]"},
      {Rule{{"x", nullptr}, {"y", 0.4}, {"z", Json{{"a", 1}}}}, R"(x=null, y=0.4, z={"a":1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(config::rule_text(c.rule), c.text);
}

// The counterpart to the value errors above: names, lists of names, an empty list and booleans,
// each under keys that accept them.
TEST(Config, EveryKindOfValueTheRuleKeysHoldIsTaken) {
  Config c = parsed(R"({"targets": [
    {"species": ["Mew", "legendary"], "not_species": "Mewtwo", "shiny": false, "tint": true, "reskin": false,
     "gradient": ["Ice", "Fire"]},
    {"species": [], "reskin": "any", "gradient": true}]})");
  EXPECT_EQ(c.targets.size(), 2u);
}

// Top-level names and names inside catch are reported by separate functions, so max_ball is
// missing from the first list. Names are case-sensitive: "Lead" is unknown although "lead" is a
// setting.
TEST(Config, SettingsNothingReadsAreNamedInTheFilesOrder) {
  Config c = parsed(R"({"target": [{"species": "Mew"}], "webhook": "", "webhok": "x", "keepalive_seconds": 2,
    "catch": {"lead": "Clodsire", "max_ball": 3, "first_ball": "Ultra Ball", "Lead": "x"}, "targets": [],
    "status_every_minutes": 5, "quiet_alert_minutes": 5, "save_after_catch": true, "web_balls": [], "ping": "",
    "notify": [], "post": [], "catch_reskin_gradient": true})");
  EXPECT_EQ(config::unknown_settings(c.raw), (std::vector<std::string>{"target", "webhok"}));
  EXPECT_EQ(config::unknown_catch_settings(c.raw), (std::vector<std::string>{"max_ball", "Lead"}));
  // Where catch is missing or not an object there are no names to report, and the call must cope
  // with that.
  for (const char* catch_entry : {R"({"catch": [{"max_ball": 3}]})", R"({"catch": "max_ball"})", "{}"})
    EXPECT_TRUE(config::unknown_catch_settings(parsed(catch_entry).raw).empty()) << catch_entry;
}

// Only names are looked at here, so the number 1 under species passes; values are judged when a
// config is parsed. The result isn't sorted, unlike the list in the error message.
TEST(Config, UnknownKeysKeepTheRulesOrder) {
  Rule rule{{"level", 1}, {"species", "x"}, {"Shiny", true}, {"not_species", "y"}, {"owned", true}};
  EXPECT_EQ(config::unknown_keys(rule), (std::vector<std::string>{"level", "Shiny", "owned"}));
  EXPECT_TRUE(config::unknown_keys(Rule{{"species", 1}, {"not_species", 1}, {"shiny", 1}, {"tint", 1},
                                        {"reskin", 1}, {"gradient", 1}})
                  .empty());
}

// Errors of reading the file begin with its full path. Errors in its content begin with
// "config.json" whatever the file is called, as broken.json and deep.json show.
TEST(Config, Load) {
  test::TempDir dir;
  auto good = config::load(dir.write("config.json", BOM + R"({"targets": [{"species": "Mew"}]})"));
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(good->targets.size(), 1u);

  auto missing_path = dir.path() / "none" / "config.json";
  auto missing = config::load(missing_path);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with(files::utf8(missing_path) + ": ")) << missing.error();
  // The two extra characters are the colon and the space, so a longer message means that a reason
  // follows them. The reason's own wording comes from the system and is not compared.
  EXPECT_GT(missing.error().size(), files::utf8(missing_path).size() + 2);

  // A folder opens on Linux but cannot be read: the same message, not an abort.
  auto folder = config::load(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_TRUE(folder.error().starts_with(files::utf8(dir.path()) + ": ")) << folder.error();
  EXPECT_GT(folder.error().size(), files::utf8(dir.path()).size() + 2);

  // In UTF-8 the byte E9 opens a three-byte character, but the letter b (62) follows where a
  // continuation byte is required, so the text is invalid.
  auto latin1_path = dir.write("latin1.json", "{\"targets\": [{\"species\": \"Flab\xE9\x62\xE9\"}]}");
  auto latin1 = config::load(latin1_path);
  ASSERT_FALSE(latin1.ok());
  EXPECT_EQ(latin1.error(), files::utf8(latin1_path) + ": not UTF-8 text");

  auto broken = config::load(dir.write("broken.json", R"({"targets": [})"));
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().starts_with("config.json: ")) << broken.error();

  // Copying so deep a rule value would overflow the stack: it is refused as
  // broken JSON when it is read.
  std::string deep = R"({"targets": [{"species": )" + std::string(10'000, '[') + std::string(10'000, ']') + "}]}";
  // The 10,000 nested lists are far beyond the limit of 128, and the brackets are balanced, so
  // depth is the only thing wrong with this text.
  auto too_deep = config::load(dir.write("deep.json", deep));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error(), "config.json: the JSON is nested deeper than 128 levels");
}

}  // namespace
}  // namespace quarv
