// What the window does when its user, its run or its updater asks: start and
// stop runs, switch debug, take in a run's state, leave, make room for an
// update and install it.
#include <algorithm>

#include <fmt/format.h>

#include "app/app.h"
#include "base/clock.h"
#include "base/util.h"
#include "link/web.h"
#include "output/out.h"
#include "output/say.h"
#include "rules/config.h"
#include "run/quarver.h"

namespace quarv {
namespace fs = std::filesystem;
namespace {

// A missing key or a value of another type counts as false. The type is checked before get, which
// would throw on anything but a boolean.
bool is_true(const Json& object, const char* key) {
  auto at = object.find(key);
  return at != object.end() && at->is_boolean() && at->get<bool>();
}

std::string text_of(const Json& object, const char* key) {
  auto at = object.find(key);
  return at != object.end() ? json::text_or(*at) : std::string();
}

// The state's "count" when it is a whole number that fits 32 bits, else 0.
std::uint32_t count_of(const Json& object) {
  auto at = object.find("count");
  if (at == object.end() || !at->is_number_integer()) return 0;
  // The JSON library keeps unsigned and signed integers apart, and is_number_integer is true of
  // both, so each gets its own range check. A value out of range gives 0 and is not clamped:
  // 4294967295 passes, 4294967296 and -1 both become 0.
  if (at->is_number_unsigned()) {
    std::uint64_t count = at->get<std::uint64_t>();
    return count <= UINT32_MAX ? std::uint32_t(count) : 0;
  }
  std::int64_t count = at->get<std::int64_t>();
  return count >= 0 && count <= INT64_C(0xFFFFFFFF) ? std::uint32_t(count) : 0;
}

// "running" is true, or else "remote" says so.
bool active_in(const Json& state) {
  if (is_true(state, "running")) return true;
  auto remote = state.find("remote");
  return remote != state.end() && remote->is_boolean() && remote->get<bool>();
}

std::string_view launch_mode() { return util::env_text("QUARV_WATCH") ? "watch" : "quarv"; }

constexpr std::string_view DEBUG_ON = "  (Debug mode: a debug run on the next encounter)";

// What the debug switch asks of a run that is there.
void ask_debug_run(SharedState& run, bool on) {
  // Works for both directions of the switch. Turning it off keeps the debug shots of a run that
  // was itself started in debug mode, as options.debug still holds.
  run.debug_run_pending = on;
  run.recalibrate = on;
  run.say->out->debug_shots = on || run.options.debug;
  run.say->status(on ? DEBUG_ON : "  (Debug mode off)");
  run.publish_state();
}

}  // namespace

// The state is only a copy of the last report, so without an attached run the answer is false
// whatever it still holds.
bool App::quarving() const { return attached() && (is_true(state, "running") || is_true(state, "remote")); }

// Prepares everything that can fail first and changes the window's own record (handle, mode,
// state, code) only once the run's thread has started. A call while a run is attached does
// nothing.
void App::start_run(std::string_view run_mode, bool paused) {
  if (attached()) return;
  std::uint64_t id = ++run_counter;
  auto sink = std::make_shared<GuiSink>(ctx, id, tx);
  // Taken once: exchange leaves 0 and false behind, so the count and the flag carried over an
  // update go to this start and to no later one.
  std::uint32_t count = std::exchange(resume_count, 0);
  bool resumed = std::exchange(resume_quarving, false);
  auto failed = [&](std::string_view error) {
    // A settings error may quote the webhook address the file holds.
    log_line(fmt::format("couldn't start the quarver: {}", out::hide_webhooks(error)));
    // The short status is chosen by searching the error's text, so a settings error must go on
    // naming config.json to be told from the others.
    status = error.find("config.json") != error.npos ? "Check config.json" : "No quarver";
  };

  Result<Config> config = config::load(config_path);
  if (!config) return failed(config.error());
  bool watch = run_mode == "watch";
  std::string key;
  // A watch run gets an empty key. For the other modes a key that can't be made is logged and the
  // run starts without one.
  if (!watch) {
    Result<std::string> made = web::load_or_create_device_key(data_dir / "website.key");
    if (made) key = std::move(made).value();
    else log_line(made.error());
  }
  std::shared_ptr<Out> out = engine::make_out(key, reports);
  RunOptions options;
  options.version = services.build().name;
  options.site_key = key;
  options.count = count;
  options.watch = watch;
  options.paused = paused;
  options.debug = run_mode == "debug";
  options.debug_run_allowed = true;
  options.timings = engine::timings_asked();
  options.resumed = resumed;
  out->debug_shots = options.debug;
  auto [shared, run_ctx] = quarver::start_run(sink, services.desktop(), out, std::move(config).value(), data_dir,
                                              std::move(options));
  // Set before the thread starts, so that the run can already be found when its first code
  // executes. The failure branch takes it back and shuts the run down.
  engine::CURRENT_RUN.set(shared);
  if (std::optional<std::string> error =
          services.start_run_thread(engine::WindowRunJob{std::move(run_ctx), tx, ctx, id, shared})) {
    engine::CURRENT_RUN.clear_if(shared.get());
    shared->shutdown();
    return failed(*error);
  }
  // Debug mode may have been switched on before there was a run, as toggle_debug does; the new run
  // is told here.
  if (debug) ask_debug_run(*shared, true);
  run_handle.emplace(shared, id);
  mode = run_mode;
  // Emptied so that the last run's count, phase or running flag is not read as this one's before
  // its first report.
  state = Json::object();
  code.clear();
  status.reset();
  log_line(fmt::format("\n--- {} {} (build {}) ---", util::local_time_text("%Y-%m-%d %H:%M:%S"), run_mode,
                       services.build().name));
}

void App::close() {
  // The closing is under way or already confirmed: another click must not start its clock again.
  if (closing_since || close_confirmed) return;
  const std::vector<std::string>& args = ctx->args();
  bool intro_asked = std::find(args.begin(), args.end(), "--intro") != args.end();
  // With the intro over, closing only notes the time, from which draw_pill plays the animation.
  // During the intro, or in a smoke test without --intro, there is no animation to wait for and
  // the window closes at once.
  if (intro.kind == IntroState::Off && (!smoke || intro_asked)) {
    closing_since = clock::current().elapsed();
    ctx->request_repaint();
    return;
  }
  close_confirmed = true;
  ctx->send(shell::command::Close{});
}

// Runs after each state taken in, so it can put the stop off by returning: first while the run
// quarves, which is asked to stop after its encounter, then while a find waits to be caught.
void App::stop_for_update() {
  if (!install_pending || !installer) return;
  if (quarving()) {
    if (SharedState* run = current_run()) {
      run->stop_after_encounter = true;
      // Set the flag first, then wake the run, so that it sees the request when it looks.
      run->wake.bump();
    }
    return;
  }
  if (!found.empty()) return;
  snapshot_resume_state();
  banner = true;
  // Full progress makes the banner read "Installing" once its bar has caught up, instead of a
  // percentage.
  progress = 1.0f;
  simulated_run = false;
  if (SharedState* run = current_run()) run->shutdown();
}

void App::log_line(std::string_view text) {
  if (log) (void)log->write(fmt::format("{}\n", text));
}

void App::snapshot_resume_state() {
  Json snapshot = Json::object();
  snapshot["mode"] = mode;
  snapshot["quarving"] = quarving();
  snapshot["count"] = count_of(state);
  snapshot["test"] = debug;
  resume = std::move(snapshot);
}

void App::write_updated_marker() {
  // Without a snapshot the marker holds null. The file matters even so: its age alone makes the
  // next start count as resuming.
  Json value = resume && resume->is_object() ? *resume : Json(nullptr);
  (void)files::write_replacing(updated_path, json::compact(value));
  marker_written_at = clock::current().elapsed();
}

void App::install_update() {
  write_updated_marker();
  if (!installer) return;
  if (std::optional<fs::path> program = services.program_path()) {
    // Windows lets the file of a running program be renamed but not overwritten, so this frees the
    // name for the new one. Errors are ignored, and the installer is launched either way.
    fs::path old_exe = program->parent_path() / "Quarv.old.exe";
    std::error_code ignored;
    fs::remove(old_exe, ignored);
    fs::rename(*program, old_exe, ignored);
  }
  // A start that fails is undone by the watchdog after 90 s.
  (void)services.launch(main::Launch{*installer, {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"}, {}, true});
}

void App::toggle_debug() {
  if (util::env_text("QUARV_PREVIEW")) {
    debug = !debug;
    return;
  }
  SharedState* run = current_run();
  if (debug) {
    debug = false;
    if (run) ask_debug_run(*run, false);
    return;
  }
  debug = true;
  // debug is already true here, and start_run passes it on to the run it creates.
  if (!run && !simulated_run) return start_run(launch_mode(), false);
  if (!run) return;
  ask_debug_run(*run, true);
  // A paused run goes on, so that it reaches its debug run.
  if (!is_true(state, "running") && !is_true(state, "remote")) run->toggle_pause();
}

void App::apply_state(Json map) {
  if (auto test = map.find("test"); test != map.end() && test->is_boolean()) debug = test->get<bool>();
  std::string enc = text_of(map, "enc");
  bool battle = text_of(map, "phase") == "battle";
  if (battle && is_true(map, "wanted")) {
    // States repeat while a battle lasts; comparing with the last find gives one notice per find.
    // Leaving the battle clears it, so the same name can be announced again later.
    if (enc != found) {
      log_line(fmt::format("Found: {}. Catch it in Roblox, then press play.", enc));
      ctx->send(shell::command::Focus{});
      ctx->send(shell::command::Attention{});
      services.beep();
    }
    found = enc;
  } else {
    found.clear();
  }
  // Both are read before map is moved into state, which leaves it without its contents.
  bool active = active_in(map);
  std::uint32_t count = count_of(map);
  state = std::move(map);
  // run_active still holds the previous state's answer, so this fires once as a run goes from
  // active to idle.
  if (run_active && !active) spawn_update_check();
  run_active = active;
  // Checks again after five more: with the last check at 10, a count of 14 does nothing and 15
  // checks. The sum is made in 64 bits, so it can't wrap near the 32-bit limit.
  if (std::uint64_t(count) >= std::uint64_t(update_check_count) + 5) {
    update_check_count = count;
    spawn_update_check();
  }
  if (install_pending && active) snapshot_resume_state();
  // Comes last because it decides by the state and the find stored above.
  stop_for_update();
}

void App::spawn_update_check() {
  if (services.build().version != 0) services.check_for_update(tx, ctx);
}

}  // namespace quarv
