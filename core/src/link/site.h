#pragma once
// The website link of one run: who the device is, the pairing code, the
// uploads waiting for the "website-send" thread, and the device's requests
// under "/api/device/". Shared (std::make_shared) between the run's shared
// state and the threads of the link; it goes when the last of them lets go.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace quarv {

class Say;

// One command from the website: an object with "cmd", "name" and "seq".
using Command = Json;

// Each slot holds only the newest value waiting to be sent.
struct PendingUploads {
  std::optional<std::vector<std::uint8_t>> shot;  // a JPEG picture of the battle
  std::optional<Json> state;
  std::optional<Json> sprite;
};

class Site {
 public:
  using CommandHandler = std::function<void(const Command&)>;
  // A code to show, or none to take the shown one away.
  using CodeHandler = std::function<void(const std::optional<std::string>&)>;

  static constexpr double CONNECT_SECONDS = 30;
  static constexpr double STOP_SECONDS = 5;
  static constexpr double REQUEST_SECONDS = 15;
  static constexpr double POLL_SECONDS = 40;  // the website holds a poll up to this long
  // After the stop, the uploads the stop woke may take this long in all.
  static constexpr double STOP_GRACE_SECONDS = 1;

  Site(std::string token, std::string build, std::string base, std::string label, std::string kind,
       CommandHandler on_command, CodeHandler on_code);

  const std::string token;  // the device key: a secret, sent only as the bearer token
  const std::string build;
  const std::string base;   // no trailing "/"
  const std::string label;  // this machine, as the website lists it
  const std::string kind;   // the platform name
  const CommandHandler on_command;
  const CodeHandler on_code;

  // Producers replace a slot under the lock and notify `wake` after releasing it.
  std::mutex pending_lock;
  PendingUploads pending;
  std::condition_variable wake;

  std::atomic<bool> logged_in{false};
  // Set once, when the run stops: the link's threads end at their next step.
  std::atomic<bool> stop{false};

  std::string code() const;
  // Keeps the pairing code and shows it (an empty one takes the shown code away).
  void set_code(std::string code);

  // Makes the state, the sprite or the shot the one the uploader sends next,
  // dropping an older one not yet sent.
  void push_state(Json state);
  void push_sprite(Json sprite);
  void push_shot(std::vector<std::uint8_t> jpeg);
  // Wakes the uploader to look at the slots and the stop flag again.
  void wake_uploader();

  // One request to base + path with a JSON or JPEG body (or none). An answer
  // below 400 is a success: its body as JSON, where an empty or blank body is
  // an empty object. No answer, a status of 400 or more and a body that is not
  // JSON are errors. Nothing is sent to an address that may not carry the key.
  Result<Json> request(std::string_view method, std::string_view path, const std::optional<Json>& json,
                       const std::optional<std::vector<std::uint8_t>>& jpeg, double seconds) const;

  // The "website" thread: asks for a pairing code until it has one (waits of
  // 2, 4, 8 ... 60 s between failures), then long-polls for commands (waits
  // of 2, 4 ... 30 s between failures) and hands each to on_command. A poll
  // answered in under a second is followed by the next a second after it
  // began, any other at once. A poll that brings "login" takes the shown code
  // away. Ends soon after the stop, also in the middle of a request or a wait.
  void run_start_and_poll();
  // The "website-send" thread: sends the newest sprite, shot and state as
  // they come (each pass at most one of each, in that order); the first
  // failure drops the rest of the pass and pauses 2 s. A state that went
  // through is sent again when 20 s pass without a new one. Ends soon after
  // the stop; a pass the stop woke still sends what it took, within
  // STOP_GRACE_SECONDS.
  void run_uploader();

  // The website's answer body as JSON: an empty or blank body is an empty
  // object; any other must be JSON.
  static Result<Json> answer_json(std::string_view body);
  // The commands of one poll answer: the objects of its "commands" list, in
  // their order; none when it has no such list.
  static std::vector<Command> commands_in(const Json& answer);

  // Tells the website that the run stopped; the outcome does not matter.
  void post_device_stop() const;
  // Asks for a new pairing code (true) or logs every browser out (false), and
  // says how that went through the run's printer.
  void request_code_or_logout(Say& say, bool new_code);

 private:
  // What request() does; with `cancel`, the request ends once the flag is set.
  Result<Json> send(std::string_view method, std::string_view path, const std::optional<Json>& json,
                    const std::optional<std::vector<std::uint8_t>>& jpeg, double seconds,
                    const std::atomic<bool>* cancel) const;
  // Waits `seconds` on the run's clock, or less when the stop comes: false then.
  bool rest(double seconds);
  // Asks for a pairing code until one is kept: false when the stop came first.
  bool pair();
  void poll();
  // Hands the commands of one poll answer on.
  void hand_on(const Json& answer);
  // Waits (5 s at most) for something to send or the stop, and takes every slot.
  PendingUploads take_pending();
  // One pass of the uploader: false when an upload failed.
  bool upload(PendingUploads taken);

  // The uploader's memory: the last state that went through, and when.
  std::optional<Json> last_good_state_;
  double last_good_at_ = 0;
  const bool may_send_token_;
  mutable std::mutex code_lock_;
  std::string code_;
};

}  // namespace quarv
