#pragma once
// The pill window: everything it knows, and what it does frame by frame.
// Made once when the window opens (App::create) and updated by the shell every
// frame (App::update); runs and the updater reach it only through its message
// channel. Only the window's thread touches it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/services.h"
#include "base/channel.h"
#include "base/files.h"
#include "base/json.h"
#include "engine/engine.h"
#include "run/shared_state.h"
#include "shell/shell.h"

namespace quarv {
namespace paint {
class Painter;
}
struct PillFrame;

// The intro: its clock not started, running since an instant, or over (or
// never wanted).
struct IntroState {
  enum Kind { Pending, Running, Off } kind = Off;
  double start = 0;  // while Running
};

// Finishing an update in the instance that the installer started.
struct PostUpdate {
  enum Kind { Off, Pending, Since } kind = Off;
  double since = 0;  // while Since
};

// The window's self-test ("--smoke").
struct SmokeTest {
  std::vector<std::string> failures;
  double start = 0;
  unsigned step = 0;
  float offset = 0;  // seconds the intro adds before the first step
};

// A short message in the webhook field, with the time it was set.
struct Note {
  std::string_view text;
  double at = 0;
};

// A run to start once the current one has finished.
struct PendingStart {
  std::string mode;
  bool paused = false;
};

// The banner's last visible look, kept while it goes away.
struct BannerHidden {
  double at = 0;
  float progress = 0;
  float visibility = 0;
};

class App final : public shell::Application {
 public:
  // The window's record, with its files set up: the default config.json, the
  // log rotated and opened, window.json read, the resume state of a fresh
  // update marker. Never fails: a file problem only costs what it holds.
  static std::unique_ptr<App> create(std::shared_ptr<shell::Shell> ctx, shell::NativeWindow window,
                                     AppServices services = AppServices::system());

  // One frame: the messages, the close request, the update's watchdog and
  // clean-up, the window's place, the due run, the self-test, the drawing.
  void update(shell::Shell& shell) override;

  // ---- What the frame, the pill and the self-test do ----
  void start_run(std::string_view mode, bool paused);
  void close();
  void stop_for_update();
  void log_line(std::string_view text);
  void snapshot_resume_state();
  void write_updated_marker();
  void install_update();
  void toggle_debug();
  void apply_state(Json state);
  void commit_webhook();
  void spawn_update_check();
  void draw_pill();

  // ---- The record ----
  const std::filesystem::path data_dir;
  const std::filesystem::path config_path;
  const std::filesystem::path window_path;
  const std::filesystem::path log_path;
  const std::filesystem::path updated_path;
  Json window_file = Json::object();
  GuiSender tx;
  channel::Receiver<GuiMessage> rx;
  const std::shared_ptr<shell::Shell> ctx;
  std::optional<files::AppendFile> log;
  std::optional<std::pair<std::shared_ptr<SharedState>, std::uint64_t>> run_handle;
  std::uint64_t run_counter = 0;
  std::string mode;
  Json state = Json::object();
  std::string code;
  std::string last_line;
  std::optional<PendingStart> pending_start;
  std::string webhook_saved;
  std::string webhook_edit;
  std::optional<Json> manifest;
  std::optional<std::filesystem::path> installer;
  std::string found;
  std::optional<Json> resume;
  std::optional<SmokeTest> smoke;
  bool banner = false;
  float progress = 1.0f;
  float shown_progress = 0;
  std::optional<double> unsaved_move_at;
  std::optional<double> last_move_at;
  std::optional<double> shown_at;
  std::optional<double> closing_since;
  std::optional<double> marker_written_at;
  std::optional<BannerHidden> banner_hidden;
  std::optional<double> drag_started_at;
  std::optional<Note> note;
  IntroState intro;
  std::optional<double> intro_done_at;
  shell::Vec intro_origin;
  std::uint32_t intro_frames = 0;
  PostUpdate post_update;
  std::uint32_t post_update_frames = 0;
  std::optional<std::string_view> status;
  std::optional<shell::Vec> pos;
  std::optional<shell::Vec> saved_pos;
  std::uint32_t resume_count = 0;
  std::uint32_t update_check_count = 0;
  bool debug = false;
  bool reports = true;
  bool simulated_run = false;
  bool editing_webhook = false;
  bool install_pending = false;
  bool downloading = false;
  bool run_active = false;
  bool banner_was_visible = false;
  bool resume_quarving = false;
  bool close_confirmed = false;
  bool start_now = true;

  // What the App asks of the system; tests give their own.
  AppServices services;

  App(std::shared_ptr<shell::Shell> ctx, const std::filesystem::path& data_dir, AppServices services);

 private:
  App(std::shared_ptr<shell::Shell> ctx, const std::filesystem::path& data_dir, AppServices services,
      std::pair<GuiSender, channel::Receiver<GuiMessage>> channel);
  // The frame's steps.
  void handle(GuiMessage message);
  void handle_close_request();
  void watch_install();
  void finish_update();
  void place_window();
  void start_due_run();
  void smoke_step();
  void run_smoke_step(SmokeTest& test);
  void intro_step();
  void draw();
  // The drawing's parts.
  bool draw_banner(const PillFrame& p);
  void preview_update(float t);
  void draw_pill_content(const PillFrame& p);
  void draw_play_button(const PillFrame& p, paint::Painter painter);
  void draw_text(const PillFrame& p, paint::Painter& painter);
  void draw_icons(const PillFrame& p, paint::Painter& painter);
  void draw_webhook_field(const PillFrame& p, paint::Painter& painter);
  void draw_fly_in();
  void draw_static_play_button();

  // Whether a run is attached (or pretended) and its state says it is
  // running or taken over.
  bool quarving() const;
  bool attached() const { return run_handle.has_value() || simulated_run; }
  SharedState* current_run() const { return run_handle ? run_handle->first.get() : nullptr; }
};

// What the self-test writes to smoke.txt: its failures, one a line, or that
// all went well with the window's outer rectangle.
std::string smoke_verdict(const std::vector<std::string>& failures, const std::optional<shell::Rect>& outer);

// The window's files, shared with the start-up.
namespace main {

// Writes the object pretty (two-space indent, a final line end) through
// "{name}.json.new" and a rename; a failure leaves the old file as it was.
void write_json_file(const std::filesystem::path& path, const Json& object);
// The file's JSON object; none for a missing, unreadable or invalid file or a
// value that is no object.
std::optional<Json> read_json_object(const std::filesystem::path& path);
// config.json's "webhook" when it is a text, else empty.
std::string read_webhook(const std::filesystem::path& config_path);
// Opens a folder, file or address with the desktop's handler for it (the
// shell's "open"; xdg-open on Linux); a failure is silent.
void shell_open(std::string_view text);
// The monitor's size in points this frame, 1920 x 1080 when none is told.
shell::Vec monitor_size(const shell::Shell& shell);

}  // namespace main

}  // namespace quarv
