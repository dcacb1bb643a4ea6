// The window's frame: everything the window does over time happens here, in
// this order.
#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "base/clock.h"
#include "base/unicode.h"
#include "base/util.h"

namespace quarv {
namespace fs = std::filesystem;
namespace {

// The pill is 340 x 40 points, 16 points inside its 372 x 72 window.
constexpr float PILL_W = 340, PILL_H = 40, INSET = 16;
// A move counts once it passes half a point; it is saved this long after the
// window last moved.
constexpr float JITTER = 0.5f;
constexpr double SAVE_AFTER = 0.8;
// The installer's new instance has this long to come.
constexpr double INSTALL_WAIT = 90;

float round_half_away(float x) { return std::round(x); }

// A missing key or a value that is not a boolean, such as 1 or "true", counts as false.
bool is_true(const Json& object, const char* key) {
  auto at = object.find(key);
  return at != object.end() && at->is_boolean() && at->get<bool>();
}

// JSON has no infinity or NaN, so these become null; -12.5 becomes -13.
Json coordinate(float v) { return std::isfinite(v) ? Json(double(round_half_away(v))) : Json(nullptr); }

bool has_arg(const std::vector<std::string>& args, std::string_view arg) {
  return std::find(args.begin(), args.end(), arg) != args.end();
}

}  // namespace

shell::Vec main::monitor_size(const shell::Shell& shell) {
  return shell.input().monitor.value_or(shell::Vec{1920, 1080});
}

// Messages come first, so the frame shows what they changed. A failed install sets start_now in
// watch_install(), and start_due_run() further down acts on it in the same frame. Drawing comes
// last, on the settled state.
void App::update(shell::Shell&) {
  while (std::optional<GuiMessage> message = rx.try_receive()) handle(std::move(*message));
  handle_close_request();
  if (marker_written_at) watch_install();
  if (post_update.kind != PostUpdate::Off) finish_update();
  double now = clock::current().elapsed();
  if (intro.kind != IntroState::Off) {
    intro_step();
  } else if (closing_since) {
    // The closing lasts 0.55 seconds, with frames asked for throughout. close_confirmed must be
    // set before Close is sent, or handle_close_request() would cancel that close as well.
    ctx->request_repaint();
    if (now - *closing_since >= 0.55) {
      close_confirmed = true;
      ctx->send(shell::command::Close{});
    }
  } else {
    place_window();
  }
  if (start_now) start_due_run();
  if (smoke) smoke_step();
  draw();
}

void App::handle(GuiMessage message) {
  // Messages of a run carry its id, so a late one from an earlier run is dropped. With no
  // run_handle none is ours.
  auto ours = [&](std::uint64_t id) { return run_handle && run_handle->second == id; };
  std::visit(
      [&](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, gui::Line>) {
          std::string_view trimmed = unicode::trim(m.text);
          if (!ours(m.run) || trimmed.empty()) return;
          last_line = trimmed;
          log_line(m.text);
        } else if constexpr (std::is_same_v<M, gui::Code>) {
          if (ours(m.run)) code = m.code.value_or("");
        } else if constexpr (std::is_same_v<M, gui::State>) {
          if (ours(m.run)) apply_state(std::move(m.state));
        } else if constexpr (std::is_same_v<M, gui::Finished>) {
          if (!ours(m.run)) return;
          status.reset();
          // A last line such as "run stopped" leaves the status empty, any other text sets
          // "Stopped", and no line at all leaves it empty.
          if (!last_line.empty() && last_line.find("stopped") == std::string::npos) status = "Stopped";
          run_handle.reset();
          state = Json::object();
          code.clear();
          debug = false;
          found.clear();
          // A waiting install goes before a waiting start, which then stays pending.
          if (install_pending) {
            banner = true;
            progress = 1.0f;
            install_update();
          } else if (pending_start) {
            // Taken out and cleared before the start, so that one request starts one run.
            PendingStart start = std::move(*pending_start);
            pending_start.reset();
            start_run(start.mode, start.paused);
          }
        } else if constexpr (std::is_same_v<M, gui::UpdateAvailable>) {
          manifest = m.manifest;
          // A repeated announcement during a download, or once an installer is held, only renews
          // the manifest.
          if (downloading || installer) return;
          downloading = true;
          if (!quarving()) {
            banner = true;
            progress = 0;
          }
          services.download_update(tx, m.manifest, ctx);
        } else if constexpr (std::is_same_v<M, gui::Progress>) {
          if (quarving()) return;
          banner = true;
          // Held at 0.99, since the full bar belongs to Downloaded.
          progress = std::min(m.fraction, 0.99f);
        } else if constexpr (std::is_same_v<M, gui::Downloaded>) {
          installer = m.installer;
          downloading = false;
          // A run is stopped first: install_pending makes its Finished message do the install.
          // With no run the install starts at once.
          if (run_handle) {
            install_pending = true;
            stop_for_update();
          } else {
            banner = true;
            progress = 1.0f;
            install_update();
          }
        } else if constexpr (std::is_same_v<M, gui::DownloadFailed>) {
          log_line(fmt::format("the update didn't download: {}", m.error));
          banner = false;
          // Cleared so that the next UpdateAvailable can download again.
          downloading = false;
        }
      },
      message);
}

void App::handle_close_request() {
  if (!ctx->input().close_requested || close_confirmed) return;
  // The window is kept open so that the run can shut down and the closing can play; update() sends
  // the real Close later.
  ctx->send(shell::command::CancelClose{});
  simulated_run = false;
  if (SharedState* run = current_run()) run->shutdown();
  close();
}

void App::watch_install() {
  std::error_code ec;
  bool there = fs::exists(updated_path, ec);
  // exists() also returns false when the check itself fails, so the marker counts as gone only
  // without an error.
  if (!there && !ec) {
    // The new instance took the marker: it runs.
    close_confirmed = true;
    ctx->send(shell::command::Close{});
    return;
  }
  if (clock::current().elapsed() - *marker_written_at <= INSTALL_WAIT) {
    ctx->repaint_after(0.05);
    return;
  }
  fs::remove(updated_path, ec);
  if (std::optional<fs::path> program = services.program_path()) {
    fs::path folder = program->parent_path();
    // The old program gets its name back only if no Quarv.exe is there, so a new one already in
    // place is not replaced.
    if (!fs::exists(folder / "Quarv.exe", ec)) fs::rename(folder / "Quarv.old.exe", folder / "Quarv.exe", ec);
  }
  log_line("the update didn't install: the new Quarv never came");
  // Clearing the marker time ends the watch, and dropping the installer lets a later announcement
  // download again. start_now brings the run back within this same update().
  marker_written_at.reset();
  installer.reset();
  install_pending = false;
  banner = false;
  start_now = true;
}

void App::finish_update() {
  double now = clock::current().elapsed();
  // Frames are counted only while Pending, and the marker goes on the fourth. The banner and the
  // old program stay a further half second: with the marker removed at 10.0, both go on the first
  // frame past 10.5.
  if (post_update.kind == PostUpdate::Pending && ++post_update_frames == 4) {
    // Its going tells the old instance to close.
    std::error_code ignored;
    fs::remove(updated_path, ignored);
    post_update = PostUpdate{PostUpdate::Since, now};
  }
  if (post_update.kind == PostUpdate::Since && now - post_update.since > 0.5) {
    post_update.kind = PostUpdate::Off;
    banner = false;
    services.delete_old_exe();
  }
  ctx->request_repaint();
}

void App::place_window() {
  const std::optional<shell::Rect>& outer = ctx->input().outer;
  if (!outer) return;
  shell::Vec monitor = main::monitor_size(*ctx);
  // Half of the pill may hang over either side, but none of it over the top or bottom. On a 1920 x
  // 1080 monitor x runs from -170 to 1750 and y from 0 to 1040.
  auto valid = [&](shell::Vec p) {
    return p.x >= -170 && p.x <= monitor.x - 170 && p.y >= 0 && p.y <= monitor.y - PILL_H;
  };
  if (!pos || !valid(*pos)) {
    // pos is the pill's corner, while the window starts INSET further out on both axes. At 1920
    // wide the pill goes to 790, 60 and the window to 774, 44. The return matters: outer still
    // holds the old place in this frame and would be taken for a move.
    float x = round_half_away((monitor.x - PILL_W) / 2);
    ctx->send(shell::command::OuterPosition{{x - INSET, 60 - INSET}});
    pos = shell::Vec{x, 60};
    return;
  }
  double now = clock::current().elapsed();
  shell::Vec p{outer->left + INSET, outer->top + INSET};
  // pos stays put during smaller shifts, so they add up: two of 0.3 the same way make 0.6 and
  // count. Each counted move restarts the wait for the save.
  if (std::hypot(p.x - pos->x, p.y - pos->y) > JITTER) {
    pos = p;
    unsaved_move_at = last_move_at = now;
  }
  if (!unsaved_move_at) return;
  if (now - *unsaved_move_at <= SAVE_AFTER) {
    // Nothing else may bring a frame once the pill rests: one is asked for
    // the moment of the save.
    ctx->repaint_after(SAVE_AFTER - (now - *unsaved_move_at) + 0.01);
    return;
  }
  // Cleared before the comparison, so a pill dragged back to its saved place ends the wait without
  // a write.
  unsaved_move_at.reset();
  if (saved_pos == pos) return;
  window_file["pos"] = Json::array({coordinate(pos->x), coordinate(pos->y)});
  main::write_json_file(window_path, window_file);
  saved_pos = pos;
}

void App::start_due_run() {
  // Cleared first, so each request starts one run. The second argument of start_run() means
  // paused: a fresh start without "--start" comes up paused.
  start_now = false;
  if (!resume) {
    start_run(util::env_text("QUARV_WATCH") ? "watch" : "quarv", !has_arg(ctx->args(), "--start"));
    return;
  }
  Json r = std::move(*resume);
  resume.reset();
  // Anything but an object is treated as empty, which gives the default mode, a count of 0 and a
  // paused run.
  if (!r.is_object()) r = Json::object();
  std::string run_mode = json::text_or(r.value("mode", Json()));
  if (run_mode != "watch" && run_mode != "debug" && run_mode != "quarv")
    run_mode = util::env_text("QUARV_WATCH") ? "watch" : "quarv";
  debug = is_true(r, "test");
  auto count = r.find("count");
  // A non-negative whole number's low 32 bits.
  bool whole = count != r.end() && count->is_number_integer() && (count->is_number_unsigned() || *count >= 0);
  // 4294967298 gives 2, while -1, 2.5 or a text gives 0.
  resume_count = whole ? std::uint32_t(count->get<std::uint64_t>()) : 0;
  update_check_count = resume_count;
  resume_quarving = is_true(r, "quarving");
  start_run(run_mode, !resume_quarving);
}

void App::draw() {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  constexpr ImGuiWindowFlags PANEL = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav;
  ImGui::Begin("pill", nullptr, PANEL);
  // Begin has read the three styles by now. They are popped at once so that nothing drawn later
  // inherits them, and the number must match the pushes above.
  ImGui::PopStyleVar(3);
  // The order decides: once intro_done_at is set, the still button is drawn even if the intro is
  // still Running.
  if (intro.kind == IntroState::Off) draw_pill();
  else if (intro_done_at) draw_static_play_button();
  else if (intro.kind == IntroState::Running) draw_fly_in();
  ImGui::End();
}

}  // namespace quarv
