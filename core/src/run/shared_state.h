#pragma once
// The record that every thread of a run shares: the run's settings and
// printer, what it publishes, the website link, the website's commands and the
// flags that steer it. Shared (std::make_shared) by the window or terminal,
// the hotkeys, the run thread and the website link.
//
// Locks: `commands_lock`, `status_lock` and the site's own lock each guard one
// field; none is held while another is taken, nor across a wait, a screen
// look, a request or a Frontend call. The flags are read afresh at every test.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/desktop.h"
#include "base/frame.h"
#include "base/json.h"
#include "image/layout.h"
#include "link/site.h"
#include "link/webhook.h"
#include "rules/config.h"
#include "rules/encounter.h"

namespace quarv {

class Say;

// What the window or the terminal asks of a run.
struct RunOptions {
  std::string version;   // the build name
  std::string site_key;  // the device key (a secret); empty in watch mode
  std::uint32_t practice = 0;  // catches left to practise
  std::uint32_t count = 0;     // encounters carried over from before an update
  bool watch = false;
  bool paused = false;
  bool debug = false;
  bool calibrate = false;
  bool debug_run_allowed = false;
  bool timings = false;
  bool resumed = false;
};

// Our Pokemon in battle, as far as its box was read.
struct Lead {
  std::optional<std::int64_t> level;
  std::optional<std::int64_t> hp;
  std::optional<std::int64_t> max;
  std::string name;

  bool known() const { return !name.empty() || level || hp || max; }
  // {"name", "level", "hp", "max"}, null for what was not read.
  Json to_json() const;
  bool operator==(const Lead&) const = default;
};

// One of our moves; a PP that was not read is absent.
struct Move {
  std::optional<std::int64_t> pp;
  std::optional<std::int64_t> max;
  std::string name;

  bool operator==(const Move&) const = default;
};

// The published part of the shared state, under `SharedState::status_lock`.
struct RunStatus {
  Lead lead;
  std::string phase = "waiting";  // "waiting" between battles, "battle" during one
  std::vector<Move> moves;
  std::string msg;     // the website battle's last message
  std::string acting;  // what the website battle is doing
  std::string error;   // the last website command's error
  std::optional<Encounter> encounter;
  std::map<std::string, std::vector<Move>> known_moves;  // by our Pokemon's name
  std::int64_t done = 0;  // "seq" of the last website command finished
  std::uint32_t count = 0;
  bool wanted = false;
};

class SharedState final : public HotkeyTarget, public std::enable_shared_from_this<SharedState> {
 public:
  // Takes the desktop's platform description and the options' starting values.
  SharedState(Config config, std::filesystem::path data_dir, RunOptions options, std::shared_ptr<Desktop> desktop,
              std::shared_ptr<Say> say);

  const Config config;
  const std::filesystem::path data_dir;
  const RunOptions options;
  Webhook webhook;
  const PlatformInfo platform;
  const std::shared_ptr<Desktop> desktop;
  const std::shared_ptr<Say> say;

  std::mutex commands_lock;
  std::deque<Command> commands;  // for the website battle, oldest first

  std::mutex status_lock;
  RunStatus status;

  std::atomic<std::uint32_t> practice_left;
  // Takes one practice catch when any is left: true then. One atomic step, so
  // that the window resetting the count meanwhile never makes it wrap.
  bool take_practice();
  clock::WakeWord wake;  // bumped after every change a waiter must see

  std::atomic<bool> running;  // the run is active, not paused
  std::atomic<bool> stop{false};
  std::atomic<bool> remote{false};     // the website has taken the run over
  std::atomic<bool> in_battle{false};  // one of the run's own battle actions is under way
  std::atomic<bool> stop_after_encounter{false};
  std::atomic<bool> debug_run_pending{false};
  std::atomic<bool> recalibrate{false};
  std::atomic<bool> shot_requested{false};

  // Stops the run for good and winds the website link down: the website is
  // told, but waited for at most 1.5 s.
  void shutdown();
  // Pauses an active run or resumes a paused one, says so and publishes.
  void toggle_pause() override;
  // Hands the window state to the frontend and, with a link, the website
  // state to the uploader.
  void publish_state();

  // A handle of the website link, or none.
  std::shared_ptr<Site> current_site() const;
  void set_site(std::shared_ptr<Site> site);
  // The ball names the website may offer: the settings' "web_balls" texts.
  std::vector<std::string> web_balls() const;
  // New pairing code (true) or every browser logged out (false), on a thread
  // of its own; nothing without a link.
  void spawn_code_or_logout(bool new_code) override;

  // Appends a row to encounters.csv, with the header when the file is new.
  // A file that cannot be written costs the row, and says so once.
  void record_encounter(const Encounter& encounter, std::string_view action);
  // Says "can't write {path}: {reason}" for the first failed write of each
  // file of the run; the run goes on without it. Pictures count by their
  // folder, each of them having a name of its own.
  void tell_unwritten(const std::filesystem::path& path, std::string_view reason, bool picture = false);
  // Says the text and puts the status back to waiting.
  void end_battle(std::string_view text);

  // The website battle's bookkeeping, neither of which publishes: the "seq"
  // of the command just finished with its error (empty: none), and the
  // encounter as read again during the battle.
  void finish_command(std::int64_t seq, std::string_view error);
  void set_encounter(Encounter encounter);

  // The website's view of the battle: the battle area of the screenshot,
  // shrunk into 960 x 960 and made a JPEG, left for the link's uploader.
  // Nothing without a link.
  void send_battle_shot(const Frame& frame, const Layout& layout);

  // ---- What the battle learns of our side ----
  // The moves read for the battle in hand, also kept under our lead's name
  // for the rest of the run. Publishes nothing: the caller does.
  void remember_moves(std::vector<Move> moves);

 private:
  std::mutex unwritten_lock_;
  std::set<std::filesystem::path> unwritten_;  // the files and picture folders told of

  mutable std::mutex site_lock_;
  std::shared_ptr<Site> site_;

  // Publishing: the newest state wins. Each state is numbered where it is
  // built, under the status lock; a mailbox hands its receiver the states in
  // that order, dropping one that a newer one overtook, and calls the
  // receiver with no lock held.
  class Mailbox {
   public:
    using Receiver = std::function<void(Json)>;
    void post(std::uint64_t number, Json state, Receiver receiver);

   private:
    std::mutex lock_;
    std::uint64_t newest_ = 0;
    std::optional<std::pair<Json, Receiver>> waiting_;
    bool delivering_ = false;
  };
  std::uint64_t states_built_ = 0;  // under status_lock
  Mailbox window_mailbox_;
  Mailbox website_mailbox_;
};

}  // namespace quarv
