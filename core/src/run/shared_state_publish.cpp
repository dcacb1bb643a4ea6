// The two published state objects: the window's and the website's.
#include "run/shared_state.h"

#include "output/out.h"
#include "output/say.h"

namespace quarv {
namespace {

// An unread number becomes null, so the key is still there for the reader.
Json optional_number(const std::optional<std::int64_t>& n) { return n ? Json(*n) : Json(); }

std::string phase_text(const RunStatus& status) { return status.phase.empty() ? "waiting" : status.phase; }

Json move_json(const Move& move) {
  Json j = Json::object();
  j["name"] = move.name;
  j["pp"] = optional_number(move.pp);
  j["max"] = optional_number(move.max);
  return j;
}

Json encounter_json(const Encounter& e) {
  Json j = Json::object();
  j["species"] = e.species;
  j["level"] = e.level;
  j["reskin"] = e.reskin;
  j["gradient"] = e.gradient;
  j["status"] = e.status;
  j["shiny"] = e.shiny;
  j["tint"] = e.tint;
  return j;
}

// Reads the status by reference, so the caller must hold status_lock throughout; the same goes for
// website_state.
Json window_state(const SharedState& shared, const RunStatus& status) {
  Json j = Json::object();
  j["running"] = shared.running.load();
  j["remote"] = shared.remote.load();
  j["count"] = status.count;
  j["phase"] = phase_text(status);
  j["wanted"] = status.wanted;
  j["enc"] = status.encounter ? status.encounter->label() : "";
  j["test"] = shared.debug_run_pending.load() || shared.practice_left.load() > 0;
  return j;
}

// What the website state takes from outside the status, gathered before the
// status lock is taken (the printer has locks of its own).
struct Extras {
  std::vector<std::string> balls;
  std::string heal_item;
  std::string pp_item;
  std::vector<std::string> log;
};

Json website_state(const SharedState& shared, const RunStatus& status, Extras extras) {
  Json j = Json::object();
  j["quarving"] = true;
  j["running"] = shared.running.load();
  j["remote"] = shared.remote.load();
  j["phase"] = phase_text(status);
  j["count"] = status.count;
  j["wanted"] = status.wanted;
  j["msg"] = status.msg;
  j["acting"] = status.acting;
  j["error"] = status.error;
  j["done"] = status.done;
  j["balls"] = std::move(extras.balls);
  j["heal_item"] = std::move(extras.heal_item);
  j["pp_item"] = std::move(extras.pp_item);
  j["moves"] = Json::array();
  for (const Move& m : status.moves) j["moves"].push_back(move_json(m));
  j["log"] = std::move(extras.log);
  // Without an encounter the key is left out, unlike the window's state, where it is an empty
  // string.
  if (status.encounter) j["enc"] = encounter_json(*status.encounter);
  if (status.lead.known()) j["lead"] = status.lead.to_json();
  return j;
}

}  // namespace

Json Lead::to_json() const {
  Json j = Json::object();
  j["name"] = name;
  j["level"] = optional_number(level);
  j["hp"] = optional_number(hp);
  j["max"] = optional_number(max);
  return j;
}

// The three defaults stand in only when the setting is absent or no array. An empty array gives no
// balls, and entries that are not text are skipped.
std::vector<std::string> SharedState::web_balls() const {
  auto it = config.raw.find("web_balls");
  if (it == config.raw.end() || !it->is_array()) return {"Quick Ball", "Timer Ball", "Repeat Ball"};
  std::vector<std::string> balls;
  for (const Json& ball : *it)
    if (ball.is_string()) balls.push_back(ball.get<std::string>());
  return balls;
}

// The first thread to arrive delivers; others leave their state in the single waiting slot and
// return at once, so a slow receiver holds up just the delivering thread.
void SharedState::Mailbox::post(std::uint64_t number, Json state, Receiver receiver) {
  std::unique_lock lock(lock_);
  // Both mailboxes draw on one counter, so gaps are normal: the window may get 1 and 3, the
  // website 2 and 4. Only a number not above the newest is refused.
  if (number <= newest_) return;  // a newer state came first
  newest_ = number;
  // Replaces a state still waiting. If 5 is being delivered while 7 and then 9 arrive, 7 is
  // dropped and 9 goes out next.
  waiting_.emplace(std::move(state), std::move(receiver));
  // A thread handing states on already takes this one too, after its own.
  if (delivering_) return;
  delivering_ = true;
  while (waiting_) {
    auto [next, to] = std::move(*waiting_);
    waiting_.reset();
    // Unlocked for the call so that other threads can post meanwhile; the loop test then runs
    // under the lock again and sees what they left.
    lock.unlock();
    to(std::move(next));
    lock.lock();
  }
  delivering_ = false;
}

void SharedState::publish_state() {
  Json window;
  std::uint64_t number = 0;
  {
    std::lock_guard lock(status_lock);
    window = window_state(*this, status);
    // Numbered under the same lock that the status was read under, so a higher number never
    // carries an older status.
    number = ++states_built_;
  }
  window_mailbox_.post(number, std::move(window), [frontend = say->frontend](Json s) { frontend->show_state(s); });

  std::shared_ptr<Site> site = current_site();
  if (!site) return;
  std::vector<std::string> log = say->recent_lines();
  // The website log hides webhook addresses; the state's lines go there too.
  for (std::string& line : log) line = out::hide_webhooks(line);
  // Gathered before the lock below, which then covers nothing but building the object.
  Extras extras{web_balls(), config.catch_text("heal_item"), config.catch_text("pp_item"), std::move(log)};
  Json website;
  {
    // The status is read anew, so the website's state may already be newer than the window's above
    // and needs a number of its own.
    std::lock_guard lock(status_lock);
    website = website_state(*this, status, std::move(extras));
    number = ++states_built_;
  }
  // The receiver holds its own handle of the link, which keeps it alive until the state is handed
  // over, even if the slot is emptied meanwhile.
  website_mailbox_.post(number, std::move(website), [site](Json s) { site->push_state(std::move(s)); });
}

}  // namespace quarv
