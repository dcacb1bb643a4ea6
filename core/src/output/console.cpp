/*
 * Passes each text through a locked queue to one detached thread, which the first write starts.
 * Two running counts, pieces queued and pieces done, tell a flush when its share is out. Without
 * the thread, callers write under the same lock, which keeps their texts in order.
 */
#include "output/console.h"

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/util.h"

namespace quarv::console {
namespace {

struct Piece {
  std::FILE* stream;
  std::string text;
};

void put(const Piece& piece) {
  std::fwrite(piece.text.data(), 1, piece.text.size(), piece.stream);
  std::fflush(piece.stream);
}

class Writer {
 public:
  void write(Piece piece) {
    std::lock_guard hold(lock_);
    if (!started_) start();
    if (!threaded_) {
      put(piece);
      return;
    }
    queue_.push_back(std::move(piece));
    ++queued_;
    more_.notify_one();
  }

  void flush() {
    std::unique_lock hold(lock_);
    // Fixed at the call, so later pieces do not prolong the wait: with 5 queued and 3 done, it
    // ends at 5. Without the thread both counts stay 0 and it returns at once.
    std::uint64_t until = queued_;
    written_.wait(hold, [&] { return done_ >= until; });
  }

 private:
  void start() {
    started_ = true;
    try {
      std::thread([this] { run(); }).detach();
    } catch (const std::system_error&) {
      return;
    }
    threaded_ = true;
    std::atexit([] { console::flush(); });
  }

  [[noreturn]] void run() {
    util::name_thread("console");
    std::unique_lock hold(lock_);
    for (;;) {
      more_.wait(hold, [&] { return !queue_.empty(); });
      std::deque<Piece> batch;
      batch.swap(queue_);
      // The writes, which may wait on the console for long, with the lock let go.
      hold.unlock();
      for (const Piece& piece : batch) put(piece);
      hold.lock();
      // Counted only after the writes; an empty queue alone does not mean its pieces are out.
      done_ += batch.size();
      written_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable more_, written_;
  std::deque<Piece> queue_;
  std::uint64_t queued_ = 0, done_ = 0;
  bool started_ = false, threaded_ = false;
};

// Never destroyed: its thread may be writing while the process ends.
Writer& writer() {
  static Writer* const instance = new Writer;
  return *instance;
}

}  // namespace

void write(std::FILE* stream, std::string text) { writer().write({stream, std::move(text)}); }

void flush() { writer().flush(); }

}  // namespace quarv::console
