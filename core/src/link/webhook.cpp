/*
 * Hands Discord messages from posting threads to one sending thread and carries the outcome back.
 * post wraps the caller's reply in a ReplySender and queues it with the message; the thread
 * started by the first post works through the queue. A reply leaves Pending once, by send or by
 * the loss of its sender, which wakes whoever is in wait.
 */
#include "link/webhook.h"

#include "base/clock.h"
#include "base/unicode.h"
#include "base/util.h"
#include "link/discord.h"
#include "output/say.h"

namespace quarv {

void LogSink::operator()(std::string_view text) const { say->say(text); }

WebhookReply::Answer WebhookReply::wait(double seconds) {
  double deadline = util::now_seconds() + seconds;
  std::unique_lock held(lock_);
  // The answer is tested again after each wake-up, and the time left is worked out anew, so an
  // early wake-up neither ends nor lengthens the wait.
  while (answer_ == Answer::Pending) {
    double left = deadline - util::now_seconds();
    if (left <= 0) break;
    clock::current().wait(settled_, held, left);
  }
  return answer_;
}

void WebhookReply::settle(Answer answer) {
  {
    std::lock_guard held(lock_);
    // The first answer stands; a later one changes nothing.
    if (answer_ != Answer::Pending) return;
    answer_ = answer;
  }
  settled_.notify_all();
}

ReplySender& ReplySender::operator=(ReplySender&& other) {
  if (this != &other) {
    // The reply being replaced loses its sender here, so its waiter must be told now.
    if (reply_) reply_->settle(WebhookReply::Answer::Closed);
    reply_ = std::move(other.reply_);
  }
  return *this;
}

ReplySender::~ReplySender() {
  if (reply_) reply_->settle(WebhookReply::Answer::Closed);
}

void ReplySender::send(bool delivered) {
  if (!reply_) return;
  reply_->settle(delivered ? WebhookReply::Answer::Delivered : WebhookReply::Answer::GivenUp);
  // Letting go here keeps the destructor from settling again and makes a second send do nothing.
  reply_.reset();
}

bool WebhookQueue::push(WebhookMessage message) {
  {
    std::lock_guard held(lock_);
    if (closed_) return false;
    messages_.push_back(std::move(message));
  }
  ready_.notify_one();
  return true;
}

std::optional<WebhookMessage> WebhookQueue::pop() {
  std::unique_lock held(lock_);
  ready_.wait(held, [&] { return closed_ || !messages_.empty(); });
  // Messages are tested rather than closed_, so those queued before the close still come out.
  if (messages_.empty()) return std::nullopt;
  WebhookMessage next = std::move(messages_.front());
  messages_.pop_front();
  return next;
}

void WebhookQueue::close() {
  {
    std::lock_guard held(lock_);
    closed_ = true;
  }
  ready_.notify_all();
}

Webhook::Webhook(std::string_view url, std::shared_ptr<LogSink> log_sink)
    : url(unicode::trim(url)), log_sink(std::move(log_sink)) {}

Webhook::~Webhook() {
  std::lock_guard held(sender_lock);
  if (sender) sender->close();
}

void Webhook::post(std::string_view text, std::vector<Attachment> files, std::shared_ptr<WebhookReply> reply) {
  // Owning the reply from the start means that every way out of post settles it or passes it on.
  ReplySender answer(std::move(reply));
  if (url.empty()) {
    answer.send(false);
    return;
  }
  if (files.size() > MAX_FILES) files.resize(MAX_FILES);
  std::lock_guard held(sender_lock);
  // sender_lock is held from this test through the push, so two first posts cannot start two
  // threads.
  if (!sender) {
    sender = std::make_shared<WebhookQueue>();
    util::start_thread(
        "a thread for the webhook",
        [queue = sender, url = url, sink = log_sink] { discord::run_webhook_sender(*queue, url, sink); }, "webhook");
  }
  // A closed queue drops the message, and with it the reply's sending end.
  sender->push(WebhookMessage{std::move(answer), std::string(text), std::move(files)});
}

void Webhook::post_picture(std::string_view text, std::optional<std::vector<std::uint8_t>> png) {
  std::vector<Attachment> files;
  if (png) files.push_back({"encounter.png", std::move(*png)});
  post(text, std::move(files));
}

}  // namespace quarv
