#pragma once
// Starting and driving runs from the window and the console.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/desktop.h"
#include "base/json.h"
#include "base/result.h"
#include "output/out.h"
#include "output/say.h"
#include "process/current_run.h"
#include "run/run_context.h"
#include "run/shared_state.h"

namespace quarv {

// The messages of the window's channel: the output of its runs, each with the
// id of the run that sent it, and the updater's news. The index of each
// alternative is its tag.
namespace gui {
struct Line {
  std::string text;
  std::uint64_t run = 0;
};
struct Code {
  std::optional<std::string> code;  // none clears the code shown
  std::uint64_t run = 0;
};
struct State {
  Json state;  // the window state object
  std::uint64_t run = 0;
};
struct Finished {
  std::uint64_t run = 0;
};
struct UpdateAvailable {
  Json manifest;
};
struct Progress {
  float fraction = 0;  // bytes received / the announced length
};
struct Downloaded {
  std::filesystem::path installer;
};
struct DownloadFailed {
  std::string error;
};
}  // namespace gui

using GuiMessage = std::variant<gui::Line, gui::Code, gui::State, gui::Finished, gui::UpdateAvailable,
                                gui::Progress, gui::Downloaded, gui::DownloadFailed>;
using GuiSender = channel::Sender<GuiMessage>;

// The window as the threads that talk to it see it: any thread may ask it to
// draw again.
class GuiContext {
 public:
  virtual ~GuiContext() = default;
  virtual void request_repaint() = 0;
};

// The window's Frontend, one per run: every call becomes one message with the
// run's id, followed by a repaint request. Never blocks on the window; once
// the window is gone the messages are dropped.
class GuiSink final : public Frontend {
 public:
  GuiSink(std::shared_ptr<GuiContext> ctx, std::uint64_t run, GuiSender channel)
      : ctx(std::move(ctx)), run(run), channel_(std::move(channel)) {}

  const std::shared_ptr<GuiContext> ctx;
  const std::uint64_t run;

  void send(GuiMessage message);
  void show_line(std::string_view line) override;
  void show_code(const std::optional<std::string>& code) override;
  // Only an object is sent; any other value is ignored.
  void show_state(const Json& state) override;

 private:
  std::mutex lock_;  // the channel's sending end, held for one send
  GuiSender channel_;
};

}  // namespace quarv

namespace quarv::engine {

// What a run thread owns, moved into it at its start; a job that never runs
// releases it all.
struct WindowRunJob {
  RunContext ctx;
  GuiSender channel;
  std::shared_ptr<GuiContext> gui;
  std::uint64_t run = 0;
  std::shared_ptr<SharedState> shared;
};
// The terminal waits for one empty message on `done`.
struct Done {};
struct ConsoleRunJob {
  RunContext ctx;
  channel::Sender<Done> done;
  std::shared_ptr<SharedState> shared;
};

// The bodies of the run thread "quarver": the run until it has stopped, then
// the slot let go (unless a newer run holds it) and the end reported, to the
// window as Finished with the run's id, to the terminal as its done message.
void run_thread_window(WindowRunJob job);
void run_thread_console(ConsoleRunJob job);

// Starts the thread "quarver" on a job; the system's reason when it cannot.
// The terminal's thread is joined once it is done, so that the process never
// ends while the thread still lets go of the run.
std::optional<std::string> start_run_thread(WindowRunJob job);
Result<std::thread> start_run_thread(ConsoleRunJob job);

// From here on, a Ctrl+C or a request to end the process (SIGTERM, closing
// the console) stops the current run as a stop request does, so that the
// website hears of it and the log is flushed; the terminal run then ends
// with 0. A second one ends the process at once.
void stop_run_on_console_end();

// The run's website log: on with a device key unless `reports` is off or
// QUARV_DEBUG is "0"; while on, flushed by its own thread and told about a
// crash. Its first entry notes the build and the system.
std::shared_ptr<Out> make_out(std::string_view device_key, bool reports);

// Whether runs collect and report their timings: QUARV_TIMES is set, to
// anything (also nothing).
bool timings_asked();

// The console modes ("--image", "--diagnose", "--terminal", "--test-discord"):
// answers the exit code, 0 or 1. Results go to standard output, settings
// errors to standard error.
int run_cli(const std::vector<std::string>& args);

// What run_cli works with; tests give their own.
struct CliParts {
  std::function<std::shared_ptr<Desktop>()> desktop;
  std::shared_ptr<Frontend> frontend;
  // Whether the terminal run takes over Ctrl+C and the process's end.
  bool console_end_stops_run = false;
  // Why the screen cannot be reached (desktop::screen_trouble); none asked
  // when empty.
  std::function<std::optional<std::string>()> screen_trouble = nullptr;
};
int run_cli(const std::vector<std::string>& args, const CliParts& parts);

// The console modes' settings when config.json cannot be used: nothing wanted.
inline constexpr std::string_view FALLBACK_SETTINGS = R"({"targets": [], "notify": []})";

// What "--test-discord" posts, and how long it waits for Discord's answer.
inline constexpr std::string_view TEST_DISCORD_TEXT = "orvelle is connected. Wanted encounters will show up here.";
inline constexpr double TEST_DISCORD_SECONDS = 120;

// The settings file: the argument after "--config", else config.json in the
// data folder.
std::filesystem::path settings_path(const std::vector<std::string>& args, const std::filesystem::path& data_dir);

// The pictures of "--image": the arguments after it up to the next one that
// starts with "--"; calibrate when "--calibrate" is anywhere.
struct ImageJob {
  std::vector<std::string> pictures;
  bool calibrate = false;

  bool operator==(const ImageJob&) const = default;
};
ImageJob image_job(const std::vector<std::string>& args);

// Which console mode a start asks for: the screen diagnosis wins over the
// webhook test, which wins over the picture diagnosis; else a terminal run.
enum class CliMode { Diagnose, TestDiscord, Image, Terminal };
CliMode cli_mode(const std::vector<std::string>& args);

// What the switches ask of a terminal run.
struct TerminalSwitches {
  std::string_view mode = "quarv";  // "watch" (wins over "debug"), "debug" or "quarv"
  std::uint32_t practice = 0;  // the number after "--practice"; 0 when there is none
  bool paused = false;
  bool calibrate = false;

  bool operator==(const TerminalSwitches&) const = default;
};
TerminalSwitches terminal_switches(const std::vector<std::string>& args);
// The terminal run's options; a watch run never has a device key.
RunOptions terminal_options(const TerminalSwitches& switches, std::string site_key);

// The pictures "--diagnose" reads from the samples folder, each with the
// encounter it must read as; an empty text means none.
struct DiagnoseSample {
  std::string_view file;
  std::string_view species;
  bool shiny = false;
  bool tint = false;
  std::string_view reskin;
  std::string_view gradient;
};
inline constexpr DiagnoseSample DIAGNOSE_SAMPLES[] = {
    {"dewpider-mirage.png", "Dewpider", false, false, "", "Mirage"},
    {"marill-inferno-tint.png", "Marill", false, true, "INFERNO", ""},
    {"quaxly-shiny.png", "Quaxly", true, false, "", ""},
    {"remoraid-shiny.png", "Remoraid", true, false, "", ""},
    {"shellos-tint.png", "Shellos", false, true, "", ""},
    {"phone-pikachu-shiny.png", "Pikachu", true, false, "", ""},
    {"phone16-pichu-shiny.png", "Pichu-Spiky-eared", true, false, "", ""},
    {"entei-galaxy.png", "Entei", false, false, "GALAXY", ""},
    {"entei-plain.png", "Entei", false, false, "", ""},
    {"entei-wave-tint.png", "Entei", false, true, "WAVE", ""},
    {"entei-coal.png", "Entei", false, false, "COAL", ""},
    {"mew-toxic.png", "Mew", false, false, "TOXIC FLUID", ""},
    {"lotad-skittles.png", "Lotad", false, false, "", "Skittles"},
    {"tyrogue-mummified.png", "Tyrogue", false, false, "MUMMIFIED", ""},
    {"tatsugiri-plain-tint.png", "Tatsugiri-Droopy", false, true, "", ""},
    {"runerigus-amberfall.png", "Runerigus", false, false, "", "Amberfall"},
};

// Where the mouse test of "--diagnose" moves the pointer, as fractions of the
// screen's width and height.
inline constexpr std::pair<double, double> MOUSE_TEST_POINTS[] = {{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.7}, {0.3, 0.7}};

// The screen diagnosis on a run built for it: the samples, the screen, the
// mouse. Answers the exit code.
int diagnose(RunContext& ctx, std::span<const DiagnoseSample> samples);
// Whether an encounter reads as the row expects.
bool sample_reads_as(const DiagnoseSample& row, const Encounter& read);
// The row as the diagnosis shows it: ("Mew", false, false, "TOXIC FLUID", "").
std::string sample_tuple(const DiagnoseSample& row);
// "ok" when the pointer landed within 3 pointer pixels (in screenshot pixels)
// of the target, counting x and y apart; else "OFF BY {}".
std::string mouse_verdict(Point target, Point at, double scale);
// The first of QUARV_SAMPLES, "samples" in the program's folder or one above
// it, and "samples" here, that holds quaxly-shiny.png.
std::optional<std::filesystem::path> samples_folder(const std::optional<std::string>& env,
                                                    const std::optional<std::filesystem::path>& program);

// Connects the output to the console the program was started from (Windows;
// elsewhere it is connected already).
void attach_parent_console();

// While it lives, the console's input has QuickEdit off (Windows; elsewhere
// it does nothing). With QuickEdit on, the classic console's default, a click
// into the console starts a selection, and every write to it waits until the
// selection is cleared. The console belongs to the shell that started us:
// its mode is put back at the end, and before a second Ctrl+C ends the
// process at once.
class QuickEditOff {
 public:
  QuickEditOff();
  ~QuickEditOff();
  QuickEditOff(const QuickEditOff&) = delete;
  QuickEditOff& operator=(const QuickEditOff&) = delete;

 private:
  bool turned_off_ = false;  // by this one, which puts it back
};

}  // namespace quarv::engine
