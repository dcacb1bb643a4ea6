#pragma once
// The run's Discord client as the run holds it: the webhook address, where the
// client prints its own lines, and the queue to its sending thread. Posting
// never waits for the network: the "webhook" thread sends (link/discord.h).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarv {

class Say;

// Prints the Discord client's lines through the run's printer.
struct LogSink {
  std::shared_ptr<Say> say;

  void operator()(std::string_view text) const;
};

// One file of a message: a name ending in ".jpg" goes as a JPEG, any other as a PNG.
struct Attachment {
  std::string name;
  std::vector<std::uint8_t> data;
};

// What became of a message, as the poster that asked sees it.
class WebhookReply {
 public:
  enum class Answer { Pending, Delivered, GivenUp, Closed };

  // Waits at most `seconds` on the run's clock; Pending when no answer came in time.
  Answer wait(double seconds);

 private:
  friend class ReplySender;
  void settle(Answer answer);

  std::mutex lock_;
  std::condition_variable settled_;
  Answer answer_ = Answer::Pending;
};

// The sending end of a reply: answers once; dropped unanswered, it tells the
// waiting side that no answer will come.
class ReplySender {
 public:
  ReplySender() = default;
  explicit ReplySender(std::shared_ptr<WebhookReply> reply) : reply_(std::move(reply)) {}
  ReplySender(ReplySender&&) = default;
  ReplySender& operator=(ReplySender&& other);
  ~ReplySender();

  explicit operator bool() const { return reply_ != nullptr; }
  void send(bool delivered);

 private:
  std::shared_ptr<WebhookReply> reply_;
};

struct WebhookMessage {
  ReplySender reply;
  std::string content;  // as the caller gave it; cut only when sent
  std::vector<Attachment> files;
};

// The queue between the posters and the "webhook" thread: first in, first out,
// unbounded. It closes when its only sender (the Webhook) goes.
class WebhookQueue {
 public:
  // False when the queue is closed; the message is then dropped.
  bool push(WebhookMessage message);
  // The next message, waiting for one; none once the queue is closed and empty.
  std::optional<WebhookMessage> pop();
  void close();

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<WebhookMessage> messages_;
  bool closed_ = false;
};

class Webhook {
 public:
  // At most this many files go with one message.
  static constexpr std::size_t MAX_FILES = 10;

  // The address is trimmed of white space; empty turns Discord off.
  Webhook(std::string_view url, std::shared_ptr<LogSink> log_sink);
  // Closes the queue: the thread still sends what was queued, then ends.
  ~Webhook();
  Webhook(const Webhook&) = delete;
  Webhook& operator=(const Webhook&) = delete;

  const std::string url;
  const std::shared_ptr<LogSink> log_sink;
  // Empty until the first post makes the queue and its thread.
  std::mutex sender_lock;
  std::shared_ptr<WebhookQueue> sender;
  std::atomic<bool> mentions_off{false};

  // Queues the message and returns at once. Without an address nothing is
  // sent and a reply asked for is false at once.
  void post(std::string_view text, std::vector<Attachment> files = {},
            std::shared_ptr<WebhookReply> reply = nullptr);
  // The text with the PNG attached as "encounter.png", or the text alone.
  void post_picture(std::string_view text, std::optional<std::vector<std::uint8_t>> png);
};

}  // namespace quarv
