#pragma once
// The run's Discord client as the run holds it: the webhook address, where the
// client prints its own lines, and the queue to its sending thread.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quarv {

class Say;
// The sending end of the queue to the "webhook" thread; the Discord client makes it.
class WebhookQueue;

// Prints the Discord client's lines through the run's printer.
struct LogSink {
  std::shared_ptr<Say> say;

  void operator()(std::string_view text) const;
};

class Webhook {
 public:
  // The address is trimmed of white space; empty turns Discord off.
  Webhook(std::string_view url, std::shared_ptr<LogSink> log_sink);

  const std::string url;
  const std::shared_ptr<LogSink> log_sink;
  // Empty until the first post makes the queue and its thread.
  std::mutex sender_lock;
  std::shared_ptr<WebhookQueue> sender;
  std::atomic<bool> mentions_off{false};
};

}  // namespace quarv
