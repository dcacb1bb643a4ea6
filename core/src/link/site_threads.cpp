// The link's two threads: pairing and polling ("website"), and the uploader
// ("website-send").
#include <algorithm>
#include <chrono>
#include <iterator>

#include "base/clock.h"
#include "base/util.h"
#include "link/site.h"

namespace quarv {
namespace {

constexpr double FIRST_WAIT = 2;
constexpr double LONGEST_START_WAIT = 60;
constexpr double LONGEST_POLL_WAIT = 30;
// A poll answered sooner is followed by the next only this long after it began.
constexpr double POLL_SPACING = 1;
constexpr double UPLOAD_WAIT = 5;       // the longest wait for something to send
constexpr double FAILED_UPLOAD_REST = 2;
constexpr double STATE_REPEAT = 20;     // a state that went through is sent again after this

// The text under the key of an object, or none.
const std::string* text_at(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// Waits on `wake` (with its lock held) until `done()` or until `seconds`
// have passed on the run's clock.
template <class Done>
void wait_on(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, double seconds, Done done) {
  clock::Clock& clock = clock::current();
  double until = clock.elapsed() + seconds;
  while (!done()) {
    double left = until - clock.elapsed();
    if (left <= 0) return;
    clock.wait(wake, lock, left);
  }
}

}  // namespace

bool Site::rest(double seconds) {
  std::unique_lock lock(pending_lock);
  wait_on(wake, lock, seconds, [this] { return stop.load(); });
  return !stop;
}

void Site::run_start_and_poll() {
  if (stop) return;
  if (pair()) poll();
}

bool Site::pair() {
  double wait = FIRST_WAIT;
  Json device = Json::object();
  device["label"] = label;
  device["kind"] = kind;
  device["build"] = build;
  while (code().empty()) {
    Result<Json> answer = send("POST", "/api/device/start", device, std::nullopt, REQUEST_SECONDS, &stop);
    const std::string* got = answer ? text_at(*answer, "code") : nullptr;
    // An empty code takes a shown one away; pairing goes on after the wait.
    if (got) set_code(*got);
    if (!got || got->empty()) {
      rest(wait);
      wait = std::min(2 * wait, LONGEST_START_WAIT);
    }
    if (stop) return false;
  }
  return true;
}

void Site::poll() {
  double wait = FIRST_WAIT;
  while (true) {
    double began = clock::current().elapsed();
    Result<Json> answer = send("GET", "/api/device/poll", std::nullopt, std::nullopt, POLL_SECONDS, &stop);
    if (!answer) {
      if (stop || !rest(wait)) return;
      wait = std::min(2 * wait, LONGEST_POLL_WAIT);
      continue;
    }
    hand_on(*answer);
    wait = FIRST_WAIT;
    if (stop) return;
    // A long poll the website held goes on at once; one answered at once (a
    // proxy, a maintenance page, a wrong address) must not become a tight
    // loop of requests.
    if (!rest(began + POLL_SPACING - clock::current().elapsed())) return;
  }
}

std::vector<Command> Site::commands_in(const Json& answer) {
  std::vector<Command> found;
  if (!answer.is_object()) return found;
  auto commands = answer.find("commands");
  if (commands == answer.end() || !commands->is_array()) return found;
  // A command is an object; anything else in the list is the website's mistake.
  std::copy_if(commands->begin(), commands->end(), std::back_inserter(found),
               [](const Json& command) { return command.is_object(); });
  return found;
}

void Site::hand_on(const Json& answer) {
  for (const Command& command : commands_in(answer)) {
    const std::string* cmd = text_at(command, "cmd");
    if (cmd && *cmd == "login") set_code("");
    if (stop) continue;
    if (on_command) on_command(command);
  }
}

PendingUploads Site::take_pending() {
  std::unique_lock lock(pending_lock);
  wait_on(wake, lock, UPLOAD_WAIT, [this] { return stop || pending.sprite || pending.shot || pending.state; });
  return std::exchange(pending, PendingUploads{});
}

bool Site::upload(PendingUploads taken) {
  // Uploads begun before the stop end with it; those of a pass the stop woke
  // share the grace time (real time, as the requests' own limits are).
  bool stopping = stop;
  auto grace_end = std::chrono::steady_clock::now() + std::chrono::duration<double>(STOP_GRACE_SECONDS);
  auto post = [&](const char* path, const std::optional<Json>& json,
                  const std::optional<std::vector<std::uint8_t>>& jpeg) {
    if (!stopping) return bool(send("POST", path, json, jpeg, REQUEST_SECONDS, &stop));
    double left = std::chrono::duration<double>(grace_end - std::chrono::steady_clock::now()).count();
    return left > 0 && bool(send("POST", path, json, jpeg, std::min(left, REQUEST_SECONDS), nullptr));
  };

  if (!taken.state && last_good_state_ && util::now_seconds() - last_good_at_ > STATE_REPEAT)
    taken.state = last_good_state_;
  if (taken.sprite && !post("/api/device/sprite", taken.sprite, std::nullopt)) return false;
  if (taken.shot && !post("/api/device/shot", std::nullopt, taken.shot)) return false;
  if (!taken.state) return true;
  if (!post("/api/device/state", taken.state, std::nullopt)) return false;
  last_good_state_ = std::move(taken.state);
  last_good_at_ = util::now_seconds();
  return true;
}

void Site::run_uploader() {
  while (!stop) {
    if (!upload(take_pending())) rest(FAILED_UPLOAD_REST);
  }
}

}  // namespace quarv
