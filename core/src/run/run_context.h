#pragma once
// The run thread's own record: everything the run's screen reading, loop,
// menus and battles keep from one step to the next. Only the run thread
// touches it; what other threads see lives in the SharedState.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/desktop.h"
#include "base/frame.h"
#include "base/json.h"
#include "image/layout.h"
#include "output/timings.h"
#include "rules/rules.h"
#include "run/flow.h"

namespace quarv {

class SharedState;
namespace battle {
struct DebugStep;
}

// One spot to store in menu.json: its key and its value (a point or a flag).
struct SpotUpdate {
  std::string key;
  Json value;
};

// A screenshot and the run-clock time it was taken at.
struct FrameAt {
  Frame frame;
  double at = 0;
};

struct RunContext {
  // Debug pictures wider than this are shrunk before they are saved.
  static constexpr std::uint32_t DEBUG_SHOT_WIDTH = 2000;

  std::optional<Timings> timings;  // only when the run was started with timing on
  bool roblox_gone = false;        // Roblox was found closed, since roblox_gone_since
  double roblox_gone_since = 0;
  std::optional<Calibration> pending_fit;  // a new fit waiting for a second one to agree
  std::optional<std::int64_t> used_move_pp;  // the PP the last move use read; the website battle takes it
  std::string screen_key;  // the screen size of the calibration in use; empty until the first look
  // calibration.json in the data folder; whoever builds the context sets it.
  std::filesystem::path calibration_path;
  std::string out_of_pp;  // our Pokemon known to be out of PP in this battle
  std::string box_notes;  // the notes of the last enemy-box reading
  std::string last_bag_item;
  std::string bag_missing_item;  // looked for by the last bag use and not found
  std::string preferred_ball;    // for the next bag use
  std::vector<Rule> auto_catch;  // encounters these rules match are caught
  std::optional<Json> menu_spots;  // menu.json, once loaded
  std::optional<FrameAt> last_frame;  // the last screenshot, kept only while click_pictures_wanted()
  PlatformInfo platform;
  std::shared_ptr<SharedState> shared;
  std::shared_ptr<Desktop> desktop;
  Calibration calibration;
  double last_click = 0;  // also the last wheel turn or swipe; the run's start before the first
  std::uint64_t save_wait = 0;  // seconds the game asked for at the last save
  double last_chat_close = 0;
  double last_refocus_note = 0;
  bool calibrated = false;  // from the file or an adopted fit; false means the default
  bool debug_run_active = false;
  bool timing_from_mute = false;  // the timings were started at this encounter's first Mute sighting
  bool calibrate_next = false;    // force the layout calibration in the next battle

  // Waits on the run's clock in slices of at most 0.05 s: Stopped as soon as a
  // stop is asked for; Paused when the user pauses or the website takes over
  // during one of the run's own battle actions.
  Carry sleep(double seconds);
  // A left click at a screen point: FailSafe when the pointer sits in a
  // corner; no click while Roblox is gone. The game window comes to the front
  // first, and the website log may get a picture of the click.
  Carry click_at(double x, double y);
  // Whether a click may still send its picture to the website log: the log on,
  // debug pictures on, and fewer than 10 sent unless pictures are unlimited.
  // Only then is a screenshot worth keeping as last_frame. False in a context
  // without shared state.
  bool click_pictures_wanted() const;
  // Keeps Roblox in front; says when it has gone and when it is back.
  void ensure_roblox();

  // The encounter loop (run/run_context_loop.cpp): announces the run, then
  // looks at the screen pass after pass, handing a battle on screen to the
  // battle half and anything else to the idle half, until a Flow ends it.
  // It never carries on.
  Flow run();

  // Keeps a debug picture in the data folder's "debug" folder (unless the
  // desktop stores it its own way) and sends it to the website log. Answers
  // where the picture went, for the caller's own line.
  std::string save_debug_shot(const Frame& frame, std::string_view label);
  // Keeps the PNG in that folder of the data folder (unless the desktop stores
  // it its own way), without the website log: answers where it went, or why
  // it was not saved. A failed write is told once (SharedState::tell_unwritten).
  std::string keep_picture(const std::vector<std::uint8_t>& png, std::string_view folder, std::string_view label);
  // The same in the folder "debug".
  std::string keep_debug_picture(const std::vector<std::uint8_t>& png, std::string_view label);

  // ---- Leaving and holding a battle, and telling the user ----

  // The settings' keepalive_seconds was not a hold time and the run said so.
  bool keepalive_setting_noted = false;

  // Clicks the Run button while the battle menu shows, again every 2.5 s,
  // until the Mute button has stayed away for more than `gone_seconds`: true
  // then; false after 20 s in the battle (with a trouble report) or when the
  // website has taken over, unless `go_on_when_taken_over`. While the run is
  // paused and not taken over it waits without clicking.
  OrFlow<bool> run_away(const Layout& layout, bool go_on_when_taken_over, double gone_seconds);
  // Runs from a battle that a catch attempt left, as one of the run's battle
  // actions; a pause or take-over during it becomes a line.
  Carry run_handed_over(const Layout& layout);
  // Says that a pause or a take-over cut one of the run's battle actions
  // short: the battle is the website's or the user's now.
  void say_cut_short();
  // Waits, as long as the battle lasts, until the Mute button has been gone
  // for more than a second.
  Carry wait_mute_back(const Layout& layout);
  // Announces a wanted find: the enemy's picture kept under "finds" and
  // posted to Discord with the ping, a website-log picture and a sound.
  void post_find(const Encounter& encounter, const Frame& frame, const Layout& layout);
  // Holds a wanted encounter for the user with keep-alive clicks until the
  // user is back (the pointer moved or a key went down), the encounter ends,
  // the run is paused or the website takes over; the first two pause the run.
  Carry keep_alive(const Layout& layout);
  // Keeps the frame as a debug picture, says so and posts it to Discord.
  void report_trouble(std::string_view text, const Frame& frame);
  // Queues the box readings (oldest first) and the last reading's notes into
  // the website log.
  void log_box_readings(const std::vector<Encounter>& readings);
  // FailSafe when the pointer sits in a corner, else moves it to the screen
  // point, off the game's buttons.
  Carry park_pointer(double x, double y);

  // ---- Input besides the click (run_context_waits.cpp) ----
  // Turns the wheel at a screen point, positive notches towards the top of a
  // list: Stopped, Paused and FailSafe as a click answers them; nothing while
  // Roblox is gone.
  Carry wheel(double x, double y, std::int32_t notches);
  // Drags from one screen point to another (touch desktops): Stopped and
  // Paused only, since a drag is how a touch user works the game.
  Carry swipe(double x0, double y0, double x1, double y1, double seconds);

  // ---- menu.json, the spots remembered per screen size (run_context_spots.cpp) ----
  // A copy of the spot stored under `key` for a screen of that size; none when
  // it is missing. The first call of a run loads the file.
  std::optional<Json> menu_spot(std::uint32_t width, std::uint32_t height, std::string_view key);
  // Stores a spot and rewrites the file. A spot already known is kept, except
  // during the debug run, which learns every spot afresh.
  void set_menu_spot(std::uint32_t width, std::uint32_t height, std::string_view key, Json value);
  void set_menu_spots(std::uint32_t width, std::uint32_t height, const std::vector<SpotUpdate>& updates);
  // The loaded spots of a screen size, the entry added when missing; none when
  // the file holds something other than an object there (never changed).
  Json* menu_spot_entry(std::uint32_t width, std::uint32_t height);
  // Writes the loaded spots whole to menu.json (through menu.new); a failure
  // leaves the run with the spots in memory.
  void write_menu_spots();

  // ---- The catch's bookkeeping (run_context_catch.cpp) ----
  // Our Pokemon (the settings' "sleep_with" when the name is empty) has no PP
  // left for `what` in this battle: balls from now on. Says so once a battle.
  void mark_out_of_pp(std::string_view name, std::string_view what);

  // ---- The debug run (battle/battle_debug_run.cpp) ----
  // Appends a step of the debug run and says how it went; a step that went
  // wrong keeps a picture of it (the one given, else the screen now).
  void record_debug_step(std::vector<battle::DebugStep>& steps, std::string_view name, bool ok,
                         std::string_view detail, const std::optional<Frame>& picture = std::nullopt);
};

}  // namespace quarv
