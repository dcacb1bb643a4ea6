/*
 * Checks how messages travel to a webhook: post() queues them, one thread sends them in order over
 * HTTP, and a WebhookReply tells whoever waits what became of its message. A ReplySender is the
 * answering end of a reply and closes it when it goes unanswered, so a dropped message does not
 * leave its waiter pending. The reply and queue tests need no thread, while the last test drives
 * the whole path against a loopback server and compares the requests that arrived.
 */
#include "link/webhook.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "output/out.h"
#include "output/say.h"
#include "support/loopback_server.h"
#include "support/recording_frontend.h"

namespace quarv {
namespace {

using Answer = WebhookReply::Answer;

// Holds the log a Webhook reports failures to, together with the frontend where the printed lines
// can be read. The frontend has to be declared first, because the initializer of log_sink uses it.
struct Printer {
  std::shared_ptr<test::RecordingFrontend> frontend = std::make_shared<test::RecordingFrontend>();
  std::shared_ptr<LogSink> log_sink = std::make_shared<LogSink>(LogSink{std::make_shared<Say>(
      frontend, std::make_shared<Out>("0000", "test", "https://example.test", ""))});
};

// The message owns the sender, so destroying the message unsent closes the reply.
WebhookMessage with_reply(const std::shared_ptr<WebhookReply>& reply, std::string text = "hi") {
  return WebhookMessage{ReplySender(reply), std::move(text), {}};
}

TEST(WebhookReply, AnswersOnceAndADroppedSenderClosesIt) {
  auto delivered = std::make_shared<WebhookReply>();
  auto given_up = std::make_shared<WebhookReply>();
  auto dropped = std::make_shared<WebhookReply>();
  {
    // All three senders go at the end of this block: the first two keep the answer already given,
    // and only the unanswered third turns into Closed. wait(0) then looks without waiting.
    ReplySender a(delivered), b(given_up), c(dropped);
    a.send(true);
    a.send(false);  // a second answer changes nothing
    b.send(false);
  }
  EXPECT_EQ(delivered->wait(0), Answer::Delivered);
  EXPECT_EQ(given_up->wait(0), Answer::GivenUp);
  EXPECT_EQ(dropped->wait(0), Answer::Closed);

  // A sender moved over another closes the reply it replaces.
  auto replaced = std::make_shared<WebhookReply>(), kept = std::make_shared<WebhookReply>();
  ReplySender s(replaced);
  // The temporary gives up its reply in the move, so its own end leaves the kept reply pending.
  s = ReplySender(kept);
  EXPECT_EQ(replaced->wait(0), Answer::Closed);
  EXPECT_EQ(kept->wait(0), Answer::Pending);
  s.send(true);
  EXPECT_EQ(kept->wait(0), Answer::Delivered);
}

TEST(WebhookQueue, HandsOutInOrderThenDrainsAndRefusesOnceClosed) {
  WebhookQueue queue;
  auto late = std::make_shared<WebhookReply>();
  EXPECT_TRUE(queue.push(WebhookMessage{{}, "one", {}}));
  EXPECT_TRUE(queue.push(WebhookMessage{{}, "two", {}}));
  // Closing refuses new messages but keeps the queued ones. The loop below ends because a closed
  // queue that has run empty hands out nothing.
  queue.close();
  // A message for a closed queue is dropped, and its reply with it.
  EXPECT_FALSE(queue.push(with_reply(late)));
  EXPECT_EQ(late->wait(0), Answer::Closed);
  std::vector<std::string> got;
  while (std::optional<WebhookMessage> m = queue.pop()) got.push_back(m->content);
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));
}

TEST(Webhook, WithoutAnAddressNothingIsSentAndTheReplyIsFalseAtOnce) {
  Printer printer;
  // The address is trimmed first, so one of blanks alone counts as none.
  for (const char* url : {"", "   \t\n"}) {
    Webhook hook(url, printer.log_sink);
    EXPECT_EQ(hook.url, "");
    auto reply = std::make_shared<WebhookReply>();
    hook.post("hi", {{"encounter.png", {1, 2, 3}}}, reply);
    hook.post_picture("no reply asked", std::vector<std::uint8_t>{1});
    // The answer is there as soon as post() returns, since without a thread nobody could give it
    // later.
    EXPECT_EQ(reply->wait(0), Answer::GivenUp);
    // The sender is read under its lock. The guard is declared after the hook and so is released
    // before the hook is destroyed.
    std::lock_guard held(hook.sender_lock);
    EXPECT_EQ(hook.sender, nullptr) << "no thread for '" << url << "'";
  }
  EXPECT_TRUE(printer.frontend->lines().empty());
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != text.npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The real "webhook" thread against the loopback server, on the real clock:
// the waits here are for the server's answers.
TEST(WebhookThreads, MessagesGoOneAtATimeInOrderAndTheRepliesTellTheirFate) {
  test::LoopbackServer server;
  test::ScriptedAnswer slow;
  slow.status = 204;
  slow.delay = 0.3;
  test::ScriptedAnswer refused;
  refused.status = 404;
  // The answers are used up in the order of the requests: slow for the first, plain success for
  // the second, 404 for the third, and the default for the rest.
  server.push(slow);
  server.push({});
  server.push(refused);
  server.set_default({});
  Printer printer;
  auto second = std::make_shared<WebhookReply>(), third = std::make_shared<WebhookReply>();
  {
    Webhook hook(fmt::format("  {} \n", server.url("/api/webhooks/5/secret-token")), printer.log_sink);
    std::vector<Attachment> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back({fmt::format("f{}.png", i), {std::uint8_t(i)}});
    hook.post("first", std::move(twelve));
    hook.post("second", {}, second);
    hook.post("third", {}, third);
    hook.post_picture("fourth", std::vector<std::uint8_t>{'P', 'N', 'G'});
    hook.post_picture("fifth", std::nullopt);
    // The Webhook goes with messages still queued: the thread sends them all.
  }
  // The hook is gone by now, but its thread may still be sending, so the requests are read only
  // once all five have arrived.
  ASSERT_TRUE(server.wait_for_requests(5, 20));
  EXPECT_EQ(second->wait(20), Answer::Delivered);
  EXPECT_EQ(third->wait(20), Answer::GivenUp);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  const char* texts[] = {"first", "second", "third", "fourth", "fifth"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(requests[i].target, "/api/webhooks/5/secret-token");
    EXPECT_NE(requests[i].body.find(std::string("{\"content\":\"") + texts[i] + "\""), std::string::npos)
        << "request " << i << " is the message queued " << i;
  }
  // The slow first answer held the second message back.
  EXPECT_GE(requests[1].at - requests[0].at, 0.3);

  const std::string& first = requests[0].body;
  // A message carries ten files at most: f0 to f9 go as files[0] to files[9], while f10 and f11
  // are left out and the message is still sent.
  EXPECT_EQ(count(first, "Content-Disposition: form-data; name=\"files["), 10u);
  EXPECT_NE(first.find("name=\"files[9]\"; filename=\"f9.png\""), std::string::npos);
  EXPECT_EQ(first.find("f10.png"), std::string::npos);
  EXPECT_NE(requests[3].body.find("name=\"files[0]\"; filename=\"encounter.png\"\r\nContent-Type: image/png"),
            std::string::npos);
  EXPECT_EQ(count(requests[4].body, "name=\"files["), 0u);

  // Only the refused message is reported. Comparing the whole list also shows that the address,
  // with the token in its path, is not printed.
  EXPECT_EQ(printer.frontend->lines(), std::vector<std::string>{"  ! Discord message failed: HTTP 404"});
}

}  // namespace
}  // namespace quarv
