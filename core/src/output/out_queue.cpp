// The entry queue and its batches.
#include <chrono>

#include "base/unicode.h"
#include "base/util.h"
#include "link/web.h"
#include "output/out.h"

namespace quarv {
namespace {

// The battle's report lines add the texts read from the screen after this
// marker; words read from the game do not make a line a problem.
constexpr std::string_view BATTLE_SAID = ". The battle said:";

// How long a thread in the fault path waits for the queue lock before it gives
// up its note: far longer than anyone holds the lock in passing.
constexpr auto FAULT_LOCK_WAIT = std::chrono::milliseconds(250);

std::string allowed_token(std::string_view base, std::string token) {
  if (!token.empty() && !web::bearer_allowed(base)) token.clear();
  return token;
}

}  // namespace

Out::Out(std::string run, std::string who, std::string base, std::string token)
    : run(std::move(run)), who(std::move(who)), base(std::move(base)),
      token_(allowed_token(this->base, std::move(token))) {}

namespace {

// The queue lock this thread holds, if any (locks are never nested, so one
// is all a thread can hold).
thread_local const std::timed_mutex* queue_held_here = nullptr;

}  // namespace

Out::QueueLock::QueueLock(std::unique_lock<std::timed_mutex> lock) : lock_(std::move(lock)) {
  if (lock_.owns_lock()) queue_held_here = lock_.mutex();
}

Out::QueueLock::~QueueLock() {
  if (lock_.owns_lock()) queue_held_here = nullptr;
}

Out::QueueLock::QueueLock(QueueLock&& other) noexcept : lock_(std::move(other.lock_)) {}

Out::QueueLock Out::lock_queue() const {
  if (!in_fault()) return QueueLock(std::unique_lock(queue_lock_));
  if (queue_held_here == &queue_lock_) return {};
  std::unique_lock lock(queue_lock_, std::defer_lock);
  (void)lock.try_lock_for(FAULT_LOCK_WAIT);
  return QueueLock(std::move(lock));
}

void Out::log_line(std::string_view text) {
  std::string_view judged = text.substr(0, text.find(BATTLE_SAID));
  queue_entry(out::PROBLEM_WORDS_RE.find(judged) ? "problem" : "line", text);
}

void Out::queue_entry(std::string_view kind, std::string_view text) {
  if (!is_on()) return;
  std::string hidden = out::hide_webhooks(text);
  std::string_view cut = unicode::take_chars(hidden, TEXT_CAP);
  auto lock = lock_queue();
  if (!lock.owns_lock()) return;
  // The time is read under the lock, so the queue stays in time order.
  queue_.push_back(Json::array({util::unix_millis(), kind, cut}));
  while (queue_.size() > QUEUE_CAP) queue_.pop_front();
}

void Out::flush(double seconds) {
  std::vector<Json> batch;
  {
    auto lock = lock_queue();
    if (!lock.owns_lock()) return;
    std::size_t n = std::min(queue_.size(), BATCH);
    batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.begin() + n));
    queue_.erase(queue_.begin(), queue_.begin() + n);
  }
  if (batch.empty()) return;
  Json body = Json::object();
  body["run"] = run;
  body["who"] = who;
  body["lines"] = batch;
  if (post_json("/api/device/log", body, seconds)) return;
  // Back in front, in their order; putting back drops the newest beyond the cap.
  auto lock = lock_queue();
  if (!lock.owns_lock()) return;
  queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
  while (queue_.size() > QUEUE_CAP) queue_.pop_back();
}

std::vector<Json> Out::queued() const {
  auto lock = lock_queue();
  if (!lock.owns_lock()) return {};
  return {queue_.begin(), queue_.end()};
}

namespace out {

std::string hide_webhooks(std::string_view text) { return WEBHOOK_URL_RE.replace_all(text, "[webhook]"); }

}  // namespace out
}  // namespace quarv
