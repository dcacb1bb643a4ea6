// The practice game: a window titled "Roblox" that plays a scripted game for
// the program to hunt in, and logs every input it gets.
//   practice_game --log FILE [--script FILE] [--battle SPECIES[:LEVEL]]...
//   practice_game --help
// The script's battles come first, then those of the command line. It runs
// until it is stopped (SIGTERM or Ctrl+C, or the window closed on Windows).
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/files.h"
#include "receiver.h"

namespace quarv::practice {
namespace {

constexpr const char* USAGE = "usage: practice_game --log FILE [--script FILE] [--battle SPECIES[:LEVEL]]...\n";
constexpr const char* HELP =
    "A window titled \"Roblox\" over the whole screen that plays a scripted game for Quarv to hunt in:\n"
    "the overworld, then wild battles one after another, each ended by its Run button. It runs until\n"
    "SIGTERM or Ctrl+C.\n"
    "  --log FILE                where every click, wheel notch, key and typed character goes, a JSON\n"
    "                            object a line\n"
    "  --script FILE             a JSON object: {\"scale\": 0.5, \"battles\": [{\"species\": \"Pidgey\",\n"
    "                            \"level\": \"7\", \"after\": 3, \"shiny\": true}]} (the README tells more)\n"
    "  --battle SPECIES[:LEVEL]  one more battle, after the script's\n";

// An empty log means that no log file was named, and a scale of 0 in the script means that none
// was chosen.
struct Options {
  std::string log;
  GameScript script;
};

// Fills the caller's script in place. Parse and content errors get the path put in front, while a
// read error is passed on as it came.
Result<void> read_script_file(const std::string& path, GameScript& into) {
  auto text = files::read(files::path(path));
  if (!text) return Error{text.error()};
  auto parsed = json::parse(*text);
  if (!parsed) return fail(fmt::format("{}: {}", path, parsed.error()));
  if (auto read = read_script(*parsed, into); !read) return fail(fmt::format("{}: {}", path, read.error()));
  return {};
}

Result<Options> read_options(const std::vector<std::string>& args) {
  Options o;
  // run() replaces any scale of 0 or less once it knows the screen's size.
  o.script.scale = 0;  // none given: the game fills the screen
  // Held back until all switches are read, so that "--battle Mew --script F" still puts F's
  // battles before Mew.
  std::vector<WildBattle> extra;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Every switch here takes a value, so the arguments are read in pairs. This check comes before
    // the name is looked at: a lone unknown switch at the end is also told that its value is
    // missing.
    if (i + 1 >= args.size()) return fail(fmt::format("{}: what follows is missing", a));
    const std::string& v = args[++i];
    if (a == "--log") {
      o.log = v;
    } else if (a == "--script") {
      if (auto read = read_script_file(v, o.script); !read) return Error{read.error()};
    } else if (a == "--battle") {
      auto b = battle_from_text(v);
      if (!b) return Error{b.error()};
      extra.push_back(std::move(*b));
    } else {
      return fail(fmt::format("{}: not a switch of the practice game", a));
    }
  }
  // An empty value, as in --log "", counts as missing too. When --log is repeated, the last one
  // holds.
  if (o.log.empty()) return fail("--log is missing");
  for (WildBattle& b : extra) o.script.battles.push_back(std::move(b));
  return o;
}

int run(const std::vector<std::string>& args) {
  // Looked for before the pairs are read, since --help takes no value. It wins wherever it stands,
  // even in the place of another switch's value.
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    std::fputs(USAGE, stdout);
    std::fputs(HELP, stdout);
    return 0;
  }
  auto options = read_options(args);
  if (!options) {
    std::fprintf(stderr, "practice_game: %s\n%s", options.error().c_str(), USAGE);
    // 2 stands for a command line or script that can't be used, 1 for a failure after that.
    return 2;
  }
  auto size = screen_size();
  if (!size) {
    std::fprintf(stderr, "practice_game: %s\n", size.error().c_str());
    return 1;
  }
  GameScript& script = options->script;
  // The screen's size replaces any the script holds, and must be set before fitting_scale() reads
  // it.
  std::tie(script.width, script.height) = *size;
  if (script.scale <= 0) script.scale = fitting_scale(script.width, script.height);
  // Declared before the receiver, which is started on it, so the game is destroyed last.
  auto game = make_game(script);
  auto receiver = Receiver::start(*game, files::path(options->log));
  if (!receiver) {
    std::fprintf(stderr, "practice_game: %s\n", receiver.error().c_str());
    return 1;
  }
  if (auto shown = run_window(*game, *receiver); !shown) {
    std::fprintf(stderr, "practice_game: %s\n", shown.error().c_str());
    return 1;
  }
  return 0;
}

// Only sets a flag, as little else is allowed inside a signal handler.
extern "C" void on_stop(int) { STOP = true; }

}  // namespace
}  // namespace quarv::practice

int main(int argc, char** argv) {
  // Set before run(), so that a signal during the start sets the flag instead of killing the
  // process.
  std::signal(SIGTERM, quarv::practice::on_stop);
  std::signal(SIGINT, quarv::practice::on_stop);
  return quarv::practice::run(std::vector<std::string>(argv + 1, argv + argc));
}
