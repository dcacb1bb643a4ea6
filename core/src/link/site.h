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

  // Makes the state the one the uploader sends next, dropping an older one not yet sent.
  void push_state(Json state);
  // Wakes the uploader to look at the slots and the stop flag again.
  void wake_uploader();

  // One request to base + path with a JSON or JPEG body (or none). An answer
  // below 400 is a success: its body as JSON, where an empty or blank body is
  // an empty object. No answer, a status of 400 or more and a body that is not
  // JSON are errors. Nothing is sent to an address that may not carry the key.
  Result<Json> request(std::string_view method, std::string_view path, const std::optional<Json>& json,
                       const std::optional<std::vector<std::uint8_t>>& jpeg, double seconds) const;

  // Tells the website that the run stopped; the outcome does not matter.
  void post_device_stop() const;
  // Asks for a new pairing code (true) or logs every browser out (false), and
  // says how that went through the run's printer.
  void request_code_or_logout(Say& say, bool new_code);

 private:
  const bool may_send_token_;
  mutable std::mutex code_lock_;
  std::string code_;
};

}  // namespace quarv
