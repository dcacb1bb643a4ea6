/*
 * Checks where the program keeps its data, how lines are added to its log and how its build number
 * and name are read. The folder rules are functions of an EnvLookup, so lookup() can feed them
 * made-up variables and both platforms' rules run on any machine. data_dir() is then tried with
 * the real environment and disk, and must come before the log lines because it makes their folder.
 * The build tests go from the text of a build.json to the places where one is looked for.
 */
#include "process/process.h"

#include <map>

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quarv::main {
namespace {
namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

using Vars = std::map<std::string, std::string>;

// The returned function holds its own copy of the map, so it may outlive vars. A name not in the
// map gives nullopt, which differs from a variable set to empty text; the "empty XDG" case depends
// on that.
EnvLookup lookup(const Vars& vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto at = vars.find(name);
    if (at == vars.end()) return std::nullopt;
    return at->second;
  };
}

TEST(ProcessDataDir, ChosenFromQuarvDataAndThePlatformsVariables) {
  struct Case {
    const char* what;
    Vars vars;
    // The folder expected from each platform's rule. Without a usable variable both fall back to
    // the relative "Quarv".
    fs::path windows, xdg;
  } cases[] = {
      {"nothing set", {}, "Quarv", "Quarv"},
      {"the platforms' folders",
       {{"LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local"}, {"XDG_DATA_HOME", "/home/ann/data"}},
       fs::path("C:\\Users\\ann\\AppData\\Local") / "Quarv", "/home/ann/data/Quarv"},
      {"home without XDG", {{"HOME", "/home/ann"}}, "Quarv", "/home/ann/.local/share/Quarv"},
      {"relative XDG is ignored", {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "data"}}, "Quarv",
       "/home/ann/.local/share/Quarv"},
      {"empty XDG is ignored", {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", ""}}, "Quarv",
       "/home/ann/.local/share/Quarv"},
      {"non-ASCII", {{"HOME", "/home/zoë"}, {"LOCALAPPDATA", "D:\\zoë"}}, files::path("D:\\zoë") / "Quarv",
       files::path("/home/zoë/.local/share/Quarv")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windows_data_folder(lookup(c.vars)), c.windows) << c.what;
    EXPECT_EQ(xdg_data_folder(lookup(c.vars)), c.xdg) << c.what;
    // Without QUARV_DATA the choice is left to the rule of the platform the test runs on.
    EXPECT_EQ(data_dir_from(lookup(c.vars)), platform_data_folder(lookup(c.vars))) << c.what;
    Vars with_quarv_data = c.vars;
    with_quarv_data["QUARV_DATA"] = "/srv/quarv";
    // QUARV_DATA wins over whatever else the case sets and is taken as it stands, with no "Quarv"
    // added.
    EXPECT_EQ(data_dir_from(lookup(with_quarv_data)), "/srv/quarv") << c.what;
  }
}

TEST(ProcessDataDir, IsMadeWithItsParentsAndHoldsTheWindowLog) {
  TempDir dir;
  // Neither "a" nor "b" exists yet, so data_dir() has to make both.
  fs::path wanted = dir.path() / "a" / "b";
  ScopedEnv data("QUARV_DATA", files::utf8(wanted));
  EXPECT_EQ(data_dir(), wanted);
  EXPECT_TRUE(fs::is_directory(wanted));

  append_log_line("Quarv's window crashed: boom at main.cpp:1");
  append_log_line("two\nlines");
  append_log_line("");
  // Each call adds its text and one newline. A newline inside the text stays, and empty text
  // leaves an empty line.
  EXPECT_EQ(dir.read("a/b/quarv.log"), "Quarv's window crashed: boom at main.cpp:1\ntwo\nlines\n\n");
}

TEST(ProcessBuildInfo, ReadsVersionAndNameWithDefaultsForBadValues) {
  // Each field falls back by itself: a version of 1.5 becomes 0 while the empty name beside it is
  // kept. 2.0 is refused as well, being no integer in JSON, and 18446744073709551615 is the
  // largest value 64 bits hold. Text that is broken or no object gives both defaults, 0 and "dev".
  struct Case {
    const char* text;
    BuildInfo info;
  } cases[] = {
      {R"({"version": 1234, "name": "1.2.0", "other": true})", {1234, "1.2.0"}},
      {R"({"name": "1.2.0", "version": 0})", {0, "1.2.0"}},
      {R"({"version": 18446744073709551615})", {18446744073709551615u, "dev"}},
      {R"({"version": 1.5, "name": ""})", {0, ""}},
      {R"({"version": -3, "name": 7})", {0, "dev"}},
      {R"({"version": "12", "name": null})", {0, "dev"}},
      {R"({"version": 2.0})", {0, "dev"}},
      {R"([1234, "1.2.0"])", {0, "dev"}},
      {R"({"version": 12)", {0, "dev"}},
      {"", {0, "dev"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_build_info(c.text), c.info) << c.text;
}

TEST(ProcessBuildInfo, FoundBesideTheProgramOrInResources) {
  TempDir dir;
  fs::path program = dir.path() / "MacOS" / "quarv";
  dir.write("MacOS/quarv", "");
  EXPECT_EQ(build_info_for(program), BuildInfo{}) << "none at all";
  EXPECT_EQ(build_info_for(std::nullopt), BuildInfo{}) << "no program path";

  // Resources lies beside the program's folder, not inside it: from MacOS/quarv the way is one
  // folder up and down again.
  dir.write("Resources/build.json", R"({"version": 7, "name": "bundle"})");
  EXPECT_EQ(build_info_for(program), (BuildInfo{7, "bundle"}));

  dir.write("MacOS/build.json", R"({"version": 8, "name": "beside"})");
  // Both files exist now, and the one beside the program wins.
  EXPECT_EQ(build_info_for(program), (BuildInfo{8, "beside"}));

  // A build.json that is there but broken is the answer: the defaults.
  dir.write("MacOS/build.json", "{broken");
  EXPECT_EQ(build_info_for(program), BuildInfo{});

  // One that cannot be read as text is no answer: the other one is read.
  dir.write("MacOS/build.json", "{\"name\": \"caf\xe9\"}");
  EXPECT_EQ(build_info_for(program), (BuildInfo{7, "bundle"}));
  fs::remove(dir.path() / "MacOS" / "build.json");
  // A folder of that name can't be read as text either, so the search goes on to Resources.
  fs::create_directory(dir.path() / "MacOS" / "build.json");
  EXPECT_EQ(build_info_for(program), (BuildInfo{7, "bundle"}));
}

}  // namespace
}  // namespace quarv::main
