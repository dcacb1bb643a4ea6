// Stopping, pausing, the website link's slot and its hotkeys.
#include "run/shared_state.h"

#include <fmt/format.h>

#include "base/util.h"
#include "output/say.h"

namespace quarv {
namespace {

// The stop request may take this long before the run stops without it.
constexpr int STOP_WAIT_STEPS = 30;
constexpr double STOP_WAIT_STEP = 0.05;

}  // namespace

SharedState::SharedState(Config config, std::filesystem::path data_dir, RunOptions options,
                         std::shared_ptr<Desktop> desktop, std::shared_ptr<Say> say)
    : config(std::move(config)), data_dir(std::move(data_dir)), options(std::move(options)),
      webhook(this->config.webhook, std::make_shared<LogSink>(LogSink{say})), platform(desktop->info()),
      desktop(std::move(desktop)), say(std::move(say)), practice_left(this->options.practice),
      running(!this->options.paused) {
  status.count = this->options.count;
}

void SharedState::shutdown() {
  stop = true;
  wake.bump();
  std::shared_ptr<Site> site;
  {
    // Only the taking is locked: the slot is empty from here on, and the wait
    // below must not hold up the window's publishing or a second shutdown.
    std::lock_guard lock(site_lock_);
    site = std::move(site_);
  }
  if (!site || site->stop.exchange(true)) return;
  site->wake_uploader();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  util::start_thread("the website stop request", [site, finished] {
    site->post_device_stop();
    *finished = true;
  });
  for (int i = 0; i < STOP_WAIT_STEPS && !*finished; ++i) util::sleep_seconds(STOP_WAIT_STEP);
}

void SharedState::toggle_pause() {
  // Flipped in one step: a hotkey and the window's button at once make one
  // pause and one resume, never two of either.
  bool was_running = running.load();
  while (!running.compare_exchange_weak(was_running, !was_running)) {
  }
  if (was_running) {
    say->say(fmt::format("\n|| paused ({} to resume)", platform.pause_key));
    desktop->notify(NotifyKind::Paused);
  } else {
    say->say(fmt::format("\n>> quarving ({} to pause)", platform.pause_key));
    desktop->notify(NotifyKind::Quarving);
  }
  wake.bump();
  publish_state();
}

std::shared_ptr<Site> SharedState::current_site() const {
  std::lock_guard lock(site_lock_);
  return site_;
}

void SharedState::set_site(std::shared_ptr<Site> site) {
  std::lock_guard lock(site_lock_);
  site_ = std::move(site);
}

void SharedState::spawn_code_or_logout(bool new_code) {
  std::shared_ptr<Site> site = current_site();
  if (!site) return;
  util::start_thread("a website request", [site, self = shared_from_this(), new_code] {
    site->request_code_or_logout(*self->say, new_code);
  });
}

bool SharedState::take_practice() {
  std::uint32_t left = practice_left.load();
  while (left > 0)
    if (practice_left.compare_exchange_weak(left, left - 1)) return true;
  return false;
}

void SharedState::end_battle(std::string_view text) {
  say->say(fmt::format("  {}", text));
  {
    std::lock_guard lock(status_lock);
    status.phase = "waiting";
    status.acting.clear();
    if (!text.empty()) status.msg = text;
  }
  publish_state();
}

void SharedState::remember_moves(std::vector<Move> moves) {
  std::lock_guard lock(status_lock);
  if (!status.lead.name.empty()) status.known_moves[status.lead.name] = moves;
  status.moves = std::move(moves);
}

void SharedState::finish_command(std::int64_t seq, std::string_view error) {
  std::lock_guard lock(status_lock);
  status.done = seq;
  status.error = error;
}

void SharedState::set_encounter(Encounter encounter) {
  std::lock_guard lock(status_lock);
  status.encounter = std::move(encounter);
}

}  // namespace quarv
