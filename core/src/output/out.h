#pragma once
// The run's website log: the lines it prints, notes, crash reports and
// captioned pictures, queued in memory and sent to the website in batches.
// Everything here is best effort: nothing blocks or fails the run, and while
// the website cannot be reached the entries wait up to a fixed cap.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "base/frame.h"
#include "base/json.h"
#include "base/re.h"
#include "base/result.h"

namespace quarv {

class Out : public std::enable_shared_from_this<Out> {
 public:
  static constexpr std::size_t QUEUE_CAP = 5000;
  static constexpr std::size_t BATCH = 500;
  static constexpr std::size_t TEXT_CAP = 2000;     // characters per entry
  static constexpr std::size_t CAPTION_CAP = 300;   // characters per picture caption
  static constexpr std::size_t CRASH_CAP = 1700;    // characters of a crash message
  static constexpr std::uint64_t SHOT_LIMIT = 25;   // pictures per run unless unlimited
  static constexpr std::uint32_t SHOT_WIDTH = 1280; // wider pictures are scaled down
  static constexpr int SHOT_TRIES = 3;
  static constexpr double SHOT_RETRY_SECONDS = 5;
  static constexpr double CONNECT_SECONDS = 30;
  static constexpr double REQUEST_SECONDS = 15;

  // Build it shared (std::make_shared): pictures are sent from threads of
  // their own that hold it. An empty token turns the log off; so does a base
  // address that may not carry the token (web::bearer_allowed).
  Out(std::string run, std::string who, std::string base, std::string token);

  const std::string run;   // 4 hexadecimal digits, new for every run
  const std::string who;   // the device description
  const std::string base;  // the website's address, no trailing "/"
  std::atomic<std::uint64_t> shot_count{0};
  std::atomic<std::uint64_t> click_shot_count{0};
  std::atomic<bool> debug_shots{false};      // pictures may go without being forced
  std::atomic<bool> unlimited_shots{false};  // more than SHOT_LIMIT pictures may go
  std::atomic<bool> flush_started{false};

  bool is_on() const { return !token_.empty(); }

  // A printed line: a "problem" when the part before the battle's own words
  // holds a trouble word, else a "line".
  void log_line(std::string_view text);
  // Appends [milliseconds since 1970, kind, text] with webhook addresses hidden
  // and the text cut to TEXT_CAP characters; the oldest entries beyond
  // QUEUE_CAP go. Nothing while the log is off.
  void queue_entry(std::string_view kind, std::string_view text);
  // POSTs the body to base + path within `seconds`: true when done (sent, or
  // refused for good), false when worth trying again (no answer, 401, 429,
  // 5xx, an answer too long to read). With the log off, true without a request.
  bool post_json(std::string_view path, const Json& body, double seconds = REQUEST_SECONDS);
  // Sends the oldest BATCH entries within `seconds`; a failed batch goes back
  // to the front.
  void flush(double seconds = REQUEST_SECONDS);
  // Queues a "note", flushes, and sends the picture file with it as a log shot.
  void note(std::string_view text, const std::optional<std::filesystem::path>& picture = std::nullopt);
  // Sends one captioned JPEG, up to SHOT_TRIES times with SHOT_RETRY_SECONDS
  // after every failed try.
  void post_log_shot(std::uint64_t at, std::string_view caption, std::span<const std::uint8_t> jpeg);
  // Sends a captioned screenshot from a thread of its own; returns at once.
  // Unforced pictures go only with debug_shots; after SHOT_LIMIT pictures only
  // with unlimited_shots.
  void send_log_shot(std::string_view caption, const Frame& picture, bool force);

  // A copy of the waiting entries, oldest first (none when the fault path
  // could not have the lock).
  std::vector<Json> queued() const;

 private:
  friend struct OutTestAccess;  // lets tests hold the queue lock

  // The queue lock, held by one thread, which is marked as its holder while
  // it holds it. On a thread that is running the fault hooks the lock is only
  // tried for a moment, and not at all by its holder (trying a lock one holds
  // is undefined): the answer then owns nothing.
  class QueueLock {
   public:
    QueueLock() = default;
    explicit QueueLock(std::unique_lock<std::timed_mutex> lock);
    ~QueueLock();
    QueueLock(QueueLock&& other) noexcept;
    QueueLock& operator=(QueueLock&&) = delete;
    bool owns_lock() const { return lock_.owns_lock(); }

   private:
    std::unique_lock<std::timed_mutex> lock_;
  };
  QueueLock lock_queue() const;

  const std::string token_;  // set once, so it needs no lock
  mutable std::timed_mutex queue_lock_;
  std::deque<Json> queue_;
};

namespace out {

// Both patterns live until the process ends (never destroyed), since picture
// threads may still be logging while it exits.
inline const Regex& PROBLEM_WORDS_RE = *new Regex(
    "(?i)FAILED|went wrong|couldn't|could not|can't|didn't|failed|stuck|gave up|giving up|error|"
    "exception|traceback|screenshot:|crash");

// Discord webhook addresses, under the current and the former domain, with or
// without an API version in the path.
inline const Regex& WEBHOOK_URL_RE =
    *new Regex(R"((?i)https?://[\w.]*(?:discord\.com|discordapp\.com)/api/(?:v\d+/)?webhooks/[\w/-]*)");

// The text with every webhook address replaced by "[webhook]".
std::string hide_webhooks(std::string_view text);

// The thread "debug channel": flushes every 4 s while the Out exists.
void flush_thread_main(std::weak_ptr<Out> out);
// A one-off thread that sends a note.
void note_thread_main(std::string text, std::shared_ptr<Out> out);
// The thread of one log shot.
void encode_and_post_log_shot(std::string caption, Frame picture, std::uint64_t at, std::shared_ptr<Out> out);

// The run's fault hook: while the Out exists, sends "crashed: {} at {}:{}" as a
// note; then always the hook installed before it.
void panic_hook(const std::weak_ptr<Out>& out, const FaultHook& previous, const FaultInfo& info);
// Chains panic_hook for this Out in front of the hook in place.
void install_panic_hook(std::weak_ptr<Out> out);

// A picture file as save_file left it.
struct SavedPicture {
  std::string path;    // where it went, or was to go; empty when there was no picture
  std::string reason;  // why it was not written; empty when it was
  explicit operator bool() const { return reason.empty(); }
  // For a line of the run: the path, or "not saved ({reason})", so that no
  // line points at a file that is not there.
  std::string where() const;
};

// Writes the picture as "{local %Y%m%d-%H%M%S-}{name}.png" into the folder of
// the data folder (made when missing), whole under a temporary name and then
// renamed as every file there is; a name already taken (two pictures of one
// name within a second) gets "-2", "-3" and so on before ".png". The folder
// "debug" is then pruned to its newest 30 entries by name.
SavedPicture save_file(const std::filesystem::path& data_dir, std::span<const std::uint8_t> bytes,
                       std::string_view folder, std::string_view name);

}  // namespace out
}  // namespace quarv
