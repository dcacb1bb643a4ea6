/*
 * Takes messages off a queue, posts each to the webhook as a multipart form and replies whether it
 * was delivered. run_webhook_sender handles one message to its end before it pops the next, so
 * retries hold back the ones behind it. send_message builds the request once, checks it and its
 * address before the first attempt, and then sends that same request until it is taken, refused or
 * out of attempts. After a 429 the pause comes from Discord's answer, after other failures from
 * the attempt number.
 */
#include "link/discord.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/json.h"
#include "base/unicode.h"
#include "base/util.h"
#include "link/web.h"

namespace quarv::discord {
namespace {

constexpr std::size_t CONTENT_LIMIT = 2000;  // characters
constexpr int ATTEMPTS = 6;
constexpr double REQUEST_TIMEOUT = 30;
constexpr std::string_view USER_AGENT = "Quarv (Lumbrel, 1.0)";

void part_head(std::string& body, std::string_view boundary, std::string_view disposition,
               std::string_view type) {
  // The empty line ends the part's headers; the caller appends the data and the CR LF that must
  // stand before the next boundary.
  body += fmt::format("--{}\r\nContent-Disposition: form-data; {}\r\nContent-Type: {}\r\n\r\n", boundary,
                      disposition, type);
}

std::string payload(std::string_view content) {
  Json p = Json::object();
  p["content"] = std::string(unicode::take_chars(content, CONTENT_LIMIT));
  // Discord pings only for the kinds listed here; without an entry such a mention shows as text
  // but notifies nobody.
  p["allowed_mentions"] = Json{{"parse", {"everyone", "users", "roles"}}};
  return json::compact(p);
}

// A number of seconds Discord may mean: finite and not negative. Anything
// else reads as no number at all.
std::optional<double> usable(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
  return seconds;
}

std::optional<double> decimal(std::string_view text) {
  // from_chars doesn't skip leading blanks, hence the trim.
  text = unicode::trim(text);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be a number, so "1.5s" is none. "inf" and "nan" do parse, and usable turns
  // them away.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return usable(v);
}

std::optional<double> body_retry_after(const http::Response& answer) {
  Result<Json> body = json::parse(answer.text());
  if (!body || !body->is_object()) return std::nullopt;
  auto it = body->find("retry_after");
  if (it == body->end() || !it->is_number()) return std::nullopt;
  return usable(it->get<double>());
}

http::Request request_for(const WebhookMessage& message, const std::string& url) {
  // The header and the body must carry the same boundary, and it must not occur in the
  // attachments' bytes, hence a random one.
  std::string boundary = util::random_hex(16);
  http::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", fmt::format("multipart/form-data; boundary={}", boundary)},
                     {"User-Agent", std::string(USER_AGENT)}};
  request.body = http::bytes(message_body(message, boundary));
  request.connect_timeout = REQUEST_TIMEOUT;
  request.timeout = REQUEST_TIMEOUT;
  request.max_body = http::ANSWER_CAP;
  return request;
}

void failed(const LogSink& log_sink, std::string_view why) {
  log_sink(fmt::format("  ! Discord message failed: {}", why));
}

}  // namespace

std::string message_body(const WebhookMessage& message, std::string_view boundary) {
  std::string body;
  part_head(body, boundary, "name=\"payload_json\"", "application/json");
  body += payload(message.content);
  body += "\r\n";
  for (std::size_t i = 0; i < message.files.size(); ++i) {
    const Attachment& file = message.files[i];
    std::string_view type = std::string_view(file.name).ends_with(".jpg") ? "image/jpeg" : "image/png";
    part_head(body, boundary, fmt::format("name=\"files[{}]\"; filename=\"{}\"", i, file.name), type);
    body.append(file.data.begin(), file.data.end());
    body += "\r\n";
  }
  // The two dashes after the boundary mark the end of the form.
  body += fmt::format("--{}--\r\n", boundary);
  return body;
}

double rate_limit_wait(const http::Response& answer) {
  std::optional<double> seconds;
  if (std::optional<std::string> header = answer.header("Retry-After")) seconds = decimal(*header);
  // The body is read only when the header gave no usable number. A header of "5" makes the wait
  // 5.25 s, and "1000" is capped at 300.
  if (!seconds) seconds = body_retry_after(answer);
  // However long Discord asks for, the thread sleeps a bounded time.
  return seconds ? std::min(*seconds + 0.25, LONGEST_RETRY_WAIT) : 2.25;
}

bool send_message(const WebhookMessage& message, const std::string& url, const LogSink& log_sink) {
  http::Request request = request_for(message, url);
  // An address that could not be a webhook is never tried, nor retried.
  if (Result<void> checked = http::check_request(request); !checked) {
    failed(log_sink, checked.error());
    return false;
  }
  // Nor one that would carry the webhook's token unencrypted.
  if (!web::https_or_loopback(url)) {
    failed(log_sink, "the webhook address isn't https");
    return false;
  }
  for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
    Result<http::Response> answer = http::default_client().send(request);
    if (answer && answer->status < 400) return true;
    if (answer && answer->status == 429) {
      // A rate-limited try uses up one of the ATTEMPTS too.
      util::sleep_seconds(rate_limit_wait(*answer));
      continue;
    }
    // Any other 4xx is final, as the same request would be refused again.
    if (answer && answer->status < 500) {
      failed(log_sink, fmt::format("HTTP {}", answer->status));
      return false;
    }
    if (attempt == ATTEMPTS) {
      failed(log_sink, answer ? fmt::format("HTTP {}", answer->status) : answer.error());
      return false;
    }
    // No answer or a 5xx waits 3, 6, 9, 12 and 15 s between the six attempts, 45 s in all.
    util::sleep_seconds(3.0 * attempt);
  }
  return false;
}

// The queue is held by reference and must outlive the thread; the shared pointer keeps the log
// sink alive.
void run_webhook_sender(WebhookQueue& queue, std::string url, std::shared_ptr<LogSink> log_sink) {
  while (std::optional<WebhookMessage> message = queue.pop()) {
    bool delivered = send_message(*message, url, *log_sink);
    // A failed message is answered too, so whoever holds the other end learns the outcome either
    // way.
    message->reply.send(delivered);
  }
}

}  // namespace quarv::discord
