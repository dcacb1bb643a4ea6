// The console modes: their common start and the picture diagnosis.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include <fmt/format.h>

#include "base/files.h"
#include "base/unicode.h"
#include "desktop/platform.h"
#include "engine/engine.h"
#include "process/process.h"
#include "link/web.h"
#include "link/webhook.h"
#include "output/console.h"
#include "output/out.h"
#include "rules/config.h"
#include "run/quarver.h"
#include "vision/vision.h"

namespace quarv::engine {
namespace fs = std::filesystem;
namespace {

using Args = std::vector<std::string>;

Args::const_iterator find(const Args& args, std::string_view arg) {
  return std::find(args.begin(), args.end(), arg);
}
bool has(const Args& args, std::string_view arg) { return find(args, arg) != args.end(); }

// Through the console's writer, in order with the run's own lines.
void print_line(FILE* stream, std::string_view text) { console::write(stream, fmt::format("{}\n", text)); }

// An unsigned 32-bit decimal number with an optional leading "+"; 0 for
// anything else.
std::uint32_t practice_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? n : 0;
}

// website.key as it is, never made here: the diagnosis only logs to the
// website when this machine was paired already.
std::string existing_device_key(const fs::path& data_dir) {
  Result<std::string> key = files::read(data_dir / "website.key");
  if (!key || !unicode::is_valid(*key)) return "";
  return std::move(key).value();
}

// The diagnosis modes' run: built like any other, never started.
std::pair<std::shared_ptr<SharedState>, RunContext> diagnosis_run(const CliParts& parts, Config config,
                                                                  const fs::path& data_dir) {
  std::shared_ptr<Out> out = make_out(existing_device_key(data_dir), true);
  RunOptions options;
  options.version = main::build_info().name;
  return quarver::start_run(parts.frontend, parts.desktop(), std::move(out), std::move(config), data_dir,
                            std::move(options));
}

// Posts the test message and waits for Discord's verdict. Without an address
// the answer is there at once.
int test_discord_mode(SharedState& shared) {
  auto reply = std::make_shared<WebhookReply>();
  shared.webhook.post(TEST_DISCORD_TEXT, {}, reply);
  if (reply->wait(TEST_DISCORD_SECONDS) == WebhookReply::Answer::Delivered) {
    print_line(stdout, "sent.");
    return 0;
  }
  print_line(stdout, "couldn't send it (no webhook in config.json?)");
  return 1;
}

// The modes that look at the screen, when it cannot be reached: why, on
// standard error. They would wait for ever for their first look at it.
bool screen_missing(CliMode mode, const CliParts& parts) {
  if ((mode != CliMode::Terminal && mode != CliMode::Diagnose) || !parts.screen_trouble) return false;
  std::optional<std::string> trouble = parts.screen_trouble();
  if (trouble) print_line(stderr, *trouble);
  return trouble.has_value();
}

// The settings error on standard error; a broken file's error may quote the
// webhook address it holds.
int settings_failed(const Result<Config>& config) {
  print_line(stderr, out::hide_webhooks(config.error()));
  return 1;
}

// A normal run whose lines go to the console, on its own thread; answers once
// the run has stopped.
int terminal_run(const Args& args, const CliParts& parts, const fs::path& data_dir) {
  TerminalSwitches switches = terminal_switches(args);
  auto [done, finished] = channel::make<Done>();
  Result<Config> config = config::load(settings_path(args, data_dir));
  if (!config) return settings_failed(config);
  std::string key;
  if (switches.mode != "watch") {
    // Without a key (one that cannot be read, no random source to make one)
    // the run goes on without the website link and log, as the line says.
    Result<std::string> made = web::load_or_create_device_key(data_dir / "website.key");
    if (made)
      key = std::move(made).value();
    else
      print_line(stderr, made.error());
  }
  std::shared_ptr<Out> out = make_out(key, true);
  out->debug_shots = switches.mode == "debug";
  auto [shared, ctx] = quarver::start_run(parts.frontend, parts.desktop(), std::move(out), std::move(config).value(),
                                          data_dir, terminal_options(switches, std::move(key)));
  CURRENT_RUN.set(shared);
  if (parts.console_end_stops_run) stop_run_on_console_end();
  Result<std::thread> quarver = start_run_thread(ConsoleRunJob{std::move(ctx), std::move(done), shared});
  if (!quarver) {
    print_line(stderr, quarver.error());
    // The run never ran: its website link is told so, and the slot let go.
    CURRENT_RUN.clear_if(shared.get());
    shared->shutdown();
    return 1;
  }
  (void)finished.receive();
  quarver->join();
  return 0;
}

// Diagnoses every picture of the job in order, then flushes the website log.
int diagnose_pictures(RunContext& ctx, const ImageJob& job) {
  for (const std::string& picture : job.pictures) vision::diagnose_image(ctx, picture, job.calibrate);
  ctx.shared->say->out->flush();
  return 0;
}

}  // namespace

fs::path settings_path(const Args& args, const fs::path& data_dir) {
  auto at = find(args, "--config");
  if (at != args.end() && std::next(at) != args.end()) return files::path(*std::next(at));
  return data_dir / "config.json";
}

CliMode cli_mode(const Args& args) {
  if (has(args, "--diagnose")) return CliMode::Diagnose;
  if (has(args, "--test-discord")) return CliMode::TestDiscord;
  if (has(args, "--image")) return CliMode::Image;
  return CliMode::Terminal;
}

TerminalSwitches terminal_switches(const Args& args) {
  TerminalSwitches s;
  if (has(args, "--watch")) s.mode = "watch";
  else if (has(args, "--debug")) s.mode = "debug";
  s.paused = has(args, "--paused");
  s.calibrate = has(args, "--calibrate");
  auto at = find(args, "--practice");
  if (at != args.end() && std::next(at) != args.end()) s.practice = practice_number(*std::next(at));
  return s;
}

RunOptions terminal_options(const TerminalSwitches& switches, std::string site_key) {
  RunOptions o;
  o.version = main::build_info().name;
  o.watch = switches.mode == "watch";
  o.site_key = o.watch ? "" : std::move(site_key);
  o.practice = switches.practice;
  o.paused = switches.paused;
  o.debug = switches.mode == "debug";
  o.calibrate = switches.calibrate;
  o.debug_run_allowed = false;
  o.timings = timings_asked();
  return o;
}

ImageJob image_job(const Args& args) {
  ImageJob job;
  job.calibrate = has(args, "--calibrate");
  auto at = find(args, "--image");
  if (at == args.end()) return job;
  for (++at; at != args.end() && !(at->size() >= 2 && at->starts_with("--")); ++at) job.pictures.push_back(*at);
  return job;
}

namespace {

// The console mode that the arguments ask for; answers its exit code.
int console_mode(const Args& args, const CliParts& parts) {
  fs::path data_dir = main::data_dir();
  CliMode mode = cli_mode(args);
  bool diagnosis = mode == CliMode::Diagnose || mode == CliMode::Image;
  Result<Config> config = config::load(settings_path(args, data_dir));
  if (!config) {
    // The diagnoses read pictures and the screen: they need no rules.
    if (!diagnosis) return settings_failed(config);
    config = config::parse(FALLBACK_SETTINGS);
    if (!config) fault(config.error());
  }
  if (screen_missing(mode, parts)) return 1;
  if (mode == CliMode::Terminal) return terminal_run(args, parts, data_dir);

  auto [shared, ctx] = diagnosis_run(parts, std::move(config).value(), data_dir);
  if (mode == CliMode::TestDiscord) return test_discord_mode(*shared);
  // The reading diagnoses are the current run while they read, so that the
  // desktop can tell them when it has no text recognition.
  CURRENT_RUN.set(shared);
  int code = 0;
  if (mode == CliMode::Diagnose) {
    // Set after the start, which puts the switch to the run's debug option:
    // the diagnosis sends its screenshot to the website log.
    shared->say->out->debug_shots = true;
    code = diagnose(ctx, DIAGNOSE_SAMPLES);
  } else {
    code = diagnose_pictures(ctx, image_job(args));
  }
  CURRENT_RUN.clear_if(shared.get());
  return code;
}

}  // namespace

int run_cli(const Args& args) {
  return run_cli(args,
                 CliParts{desktop::platform, std::make_shared<ConsoleFrontend>(), true, desktop::screen_trouble});
}

int run_cli(const Args& args, const CliParts& parts) {
  attach_parent_console();
  QuickEditOff quick_edit_off;
  int code = console_mode(args, parts);
  // The last lines go out before the exit code does.
  console::flush();
  return code;
}

}  // namespace quarv::engine
