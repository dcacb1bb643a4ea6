#pragma once
// The "webhook" thread: sends the queued Discord messages one at a time, in
// order, as multipart posts, with Discord's rate limits and retries.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.h"
#include "link/webhook.h"

namespace quarv::discord {

// A rate-limited message waits at most this long before its next attempt.
inline constexpr double LONGEST_RETRY_WAIT = 300;

// The multipart body of one message under `boundary`.
std::string message_body(const WebhookMessage& message, std::string_view boundary);

// The wait after a 429 answer: Retry-After, else the body's "retry_after",
// plus 0.25 s, and never more than LONGEST_RETRY_WAIT; 2.25 s when neither
// holds a usable number (a negative or non-finite one is none).
double rate_limit_wait(const http::Response& answer);

// Sends one message: true when Discord took it. Lines go to `log_sink`.
bool send_message(const WebhookMessage& message, const std::string& url, const LogSink& log_sink);

// The thread's body: returns once the queue is closed and empty.
void run_webhook_sender(WebhookQueue& queue, std::string url, std::shared_ptr<LogSink> log_sink);

}  // namespace quarv::discord
