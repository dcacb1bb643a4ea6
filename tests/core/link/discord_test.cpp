#include "link/discord.h"

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "base/unicode.h"
#include "output/out.h"
#include "output/say.h"
#include "support/loopback_server.h"
#include "support/recording_frontend.h"
#include "support/virtual_clock.h"

namespace quarv::discord {
namespace {

using test::ScriptedAnswer;

// The Discord client's printer, its lines kept by a recording frontend.
struct Sink {
  std::shared_ptr<test::RecordingFrontend> frontend = std::make_shared<test::RecordingFrontend>();
  std::shared_ptr<LogSink> log_sink = std::make_shared<LogSink>(LogSink{std::make_shared<Say>(
      frontend, std::make_shared<Out>("0000", "test", "https://example.test", ""))});

  std::vector<std::string> lines() const { return frontend->lines(); }
};

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

ScriptedAnswer answer(int status, test::HeaderList headers = {}, std::string body = {}) {
  ScriptedAnswer a;
  a.status = status;
  a.headers = std::move(headers);
  a.body = std::move(body);
  return a;
}

std::string boundary_of(const test::RecordedRequest& request) {
  std::string type = request.header("Content-Type").value_or("");
  std::string_view prefix = "multipart/form-data; boundary=";
  return type.starts_with(prefix) ? type.substr(prefix.size()) : "";
}

// The payload part's JSON in a body built under the boundary "b".
Json payload_of(const std::string& body) {
  std::string head =
      "--b\r\nContent-Disposition: form-data; name=\"payload_json\"\r\nContent-Type: application/json\r\n\r\n";
  EXPECT_TRUE(body.starts_with(head)) << body;
  std::size_t end = body.find("\r\n--b", head.size());
  return json::parse(body.substr(head.size(), end - head.size())).value();
}

TEST(DiscordBody, IsThePayloadAndTheFilesByteForByteUnderANewBoundary) {
  test::LoopbackServer server;
  server.set_default(answer(204));
  Sink sink;
  std::string url = server.url("/api/webhooks/1/token");
  // The file bytes hold what a multipart body must carry untouched: a zero, CR LF, a boundary-like line.
  std::string png = std::string("\x89PNG\0\r\n--", 9) + "\x1a";
  std::string jpg = "\xff\xd8\xff\r\n\r\n";
  WebhookMessage text{{}, "found \"Ralts\"\n<@123> @everyone", {}};
  WebhookMessage pictures{{}, "two", {{"encounter.png", bytes(png)}, {"box.jpg", bytes(jpg)}}};
  ASSERT_TRUE(send_message(text, url, *sink.log_sink));
  ASSERT_TRUE(send_message(pictures, url, *sink.log_sink));

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  std::string first = boundary_of(requests[0]), second = boundary_of(requests[1]);
  for (const std::string& b : {first, second}) {
    EXPECT_EQ(b.size(), 32u);
    EXPECT_EQ(b.find_first_not_of("0123456789abcdef"), std::string::npos) << b;
  }
  EXPECT_NE(first, second);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/webhooks/1/token");
    EXPECT_EQ(r.header("User-Agent"), "Quarv (Lumbrel, 1.0)");
  }

  const std::string payload_head =
      "--{0}\r\nContent-Disposition: form-data; name=\"payload_json\"\r\nContent-Type: application/json\r\n\r\n";
  EXPECT_EQ(requests[0].body,
            fmt::format(fmt::runtime(payload_head +
                            R"({{"content":"found \"Ralts\"\n<@123> @everyone","allowed_mentions":)"
                            R"({{"parse":["everyone","users","roles"]}}}})"
                            "\r\n--{0}--\r\n"),
                        first));
  EXPECT_EQ(requests[1].body,
            fmt::format(fmt::runtime(payload_head +
                            R"({{"content":"two","allowed_mentions":{{"parse":["everyone","users","roles"]}}}})"
                            "\r\n--{0}\r\nContent-Disposition: form-data; name=\"files[0]\"; "
                            "filename=\"encounter.png\"\r\nContent-Type: image/png\r\n\r\n{1}"
                            "\r\n--{0}\r\nContent-Disposition: form-data; name=\"files[1]\"; "
                            "filename=\"box.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n{2}"
                            "\r\n--{0}--\r\n"),
                        second, png, jpg));
  EXPECT_TRUE(sink.lines().empty());
}

TEST(DiscordBody, OnlyALowerCaseJpgEndingIsAJpeg) {
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {
      {"a.jpg", "image/jpeg"}, {"a.JPG", "image/png"},     {"a.jpeg", "image/png"},
      {"jpg", "image/png"},    {"a.jpg.png", "image/png"}, {"", "image/png"},
  };
  for (const Case& c : cases) {
    WebhookMessage m{{}, "", {{c.name, {}}}};
    std::string body = message_body(m, "b");
    EXPECT_NE(body.find(fmt::format("filename=\"{}\"\r\nContent-Type: {}\r\n", c.name, c.type)), std::string::npos)
        << c.name << "\n" << body;
  }
}

TEST(DiscordBody, TheContentIsCutAtTwoThousandCharacters) {
  std::string long_text;
  for (int i = 0; i < 1999; ++i) long_text += "é";
  long_text += "😀";  // the 2000th character, four bytes
  std::string kept = long_text;
  long_text += std::string(500, 'x');
  struct Case {
    std::string content;
    std::string sent;
  } cases[] = {
      {long_text, kept},
      {kept, kept},
      {"short", "short"},
      {"", ""},
  };
  for (const Case& c : cases) {
    WebhookMessage m{{}, c.content, {}};
    Json payload = payload_of(message_body(m, "b"));
    EXPECT_EQ(payload["content"], c.sent) << unicode::char_count(c.content) << " characters";
    EXPECT_EQ(m.content, c.content) << "the message itself is left as it was";
  }
}

// One message sent against a script of answers on the virtual clock: whether it
// went, the time between one attempt and the next, and the lines printed.
struct Attempts {
  bool delivered = false;
  std::vector<double> gaps;
  std::vector<std::string> lines;
  std::size_t requests = 0;
};

Attempts send_against(const std::vector<ScriptedAnswer>& script) {
  test::VirtualClock clock;
  test::LoopbackServer server;  // gone before the clock
  for (const ScriptedAnswer& a : script) server.push(a);
  server.set_default(answer(204));
  Sink sink;
  std::string url = server.url("/api/webhooks/9/secret-token");
  Attempts out;
  out.delivered = send_message(WebhookMessage{{}, "hi", {}}, url, *sink.log_sink);
  auto requests = server.requests();
  out.requests = requests.size();
  for (std::size_t i = 1; i < requests.size(); ++i) out.gaps.push_back(requests[i].at - requests[i - 1].at);
  out.lines = sink.lines();
  for (const std::string& line : out.lines) EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
  return out;
}

void expect_gaps(const Attempts& got, const std::vector<double>& gaps, const std::string& what) {
  ASSERT_EQ(got.gaps.size(), gaps.size()) << what;
  for (std::size_t i = 0; i < gaps.size(); ++i) EXPECT_NEAR(got.gaps[i], gaps[i], 1e-9) << what << ", gap " << i;
}

TEST(DiscordAttempts, ARateLimitWaitsWhatDiscordAsksPlusAQuarterWithinTheBound) {
  struct Case {
    const char* what;
    ScriptedAnswer limited;
    double wait;
  } cases[] = {
      {"Retry-After 1.5", answer(429, {{"Retry-After", "1.5"}}), 1.75},
      {"retry_after 0.4 in the body", answer(429, {}, R"({"retry_after": 0.4, "global": false})"), 0.65},
      {"neither", answer(429), 2.25},
      {"Retry-After 0", answer(429, {{"Retry-After", "0"}}), 0.25},
      {"the header before the body", answer(429, {{"Retry-After", "3"}}, R"({"retry_after": 7})"), 3.25},
      {"a header that is no number", answer(429, {{"Retry-After", "soon"}}, R"({"retry_after": 2})"), 2.25},
      {"a huge header", answer(429, {{"Retry-After", "1e9"}}), LONGEST_RETRY_WAIT},
      {"a huge body value", answer(429, {}, R"({"retry_after": 86400})"), LONGEST_RETRY_WAIT},
      {"just under the bound", answer(429, {{"Retry-After", "299.75"}}), LONGEST_RETRY_WAIT},
      {"a negative header", answer(429, {{"Retry-After", "-5"}}, R"({"retry_after": 0.4})"), 0.65},
      {"an infinite header", answer(429, {{"Retry-After", "inf"}}), 2.25},
      {"a NaN header", answer(429, {{"Retry-After", "nan"}}, R"({"retry_after": 1})"), 1.25},
      {"a header beyond a double", answer(429, {{"Retry-After", "1e999"}}), 2.25},
      {"a negative body value", answer(429, {}, R"({"retry_after": -1})"), 2.25},
      {"a body value that is text", answer(429, {}, R"({"retry_after": "1"})"), 2.25},
      {"a body that is no JSON", answer(429, {}, "slow down"), 2.25},
  };
  for (const Case& c : cases) {
    Attempts got = send_against({c.limited});
    EXPECT_TRUE(got.delivered) << c.what;
    expect_gaps(got, {c.wait}, c.what);
    EXPECT_TRUE(got.lines.empty()) << c.what;
  }
}

TEST(DiscordAttempts, StatusesDecideBetweenDeliveredRetriedAndGivenUp) {
  std::vector<ScriptedAnswer> six_500(6, answer(500)), six_429(6, answer(429)), five_503(5, answer(503)),
      too_long(6, answer(200, {}, std::string(http::ANSWER_CAP + 1, 'x')));
  struct Case {
    const char* what;
    std::vector<ScriptedAnswer> script;
    bool delivered;
    std::vector<double> gaps;
    std::vector<std::string> lines;
  } cases[] = {
      {"204", {}, true, {}, {}},
      {"200 with a body", {answer(200, {}, "{}")}, true, {}, {}},
      {"404", {answer(404)}, false, {}, {"  ! Discord message failed: HTTP 404"}},
      {"400", {answer(400, {}, R"({"content": ["too long"]})")}, false, {}, {"  ! Discord message failed: HTTP 400"}},
      {"500 six times", six_500, false, {3, 6, 9, 12, 15}, {"  ! Discord message failed: HTTP 500"}},
      {"503 five times, then 204", five_503, true, {3, 6, 9, 12, 15}, {}},
      {"429 six times", six_429, false, {2.25, 2.25, 2.25, 2.25, 2.25}, {}},
      {"a dropped connection, then 204", {ScriptedAnswer::dropped()}, true, {3}, {}},
      {"500, 429, 502, then 204", {answer(500), answer(429), answer(502)}, true, {3, 2.25, 9}, {}},
      {"200 with a body too long to read six times", too_long, false, {3, 6, 9, 12, 15},
       {"  ! Discord message failed: answer too large: more than 1048576 bytes"}},
  };
  for (const Case& c : cases) {
    Attempts got = send_against(c.script);
    EXPECT_EQ(got.delivered, c.delivered) << c.what;
    expect_gaps(got, c.gaps, c.what);
    EXPECT_EQ(got.lines, c.lines) << c.what;
  }
}

TEST(DiscordAttempts, ABrokenAnswerSixTimesGivesOneLineThatNamesNoAddress) {
  std::vector<ScriptedAnswer> dropped(6, ScriptedAnswer::dropped());
  Attempts got = send_against(dropped);
  EXPECT_FALSE(got.delivered);
  EXPECT_EQ(got.requests, 6u);
  expect_gaps(got, {3, 6, 9, 12, 15}, "dropped");
  ASSERT_EQ(got.lines.size(), 1u);
  EXPECT_TRUE(got.lines[0].starts_with("  ! Discord message failed: ")) << got.lines[0];
  EXPECT_EQ(got.lines[0].find("HTTP"), std::string::npos) << got.lines[0];
  EXPECT_EQ(got.lines[0].find("127.0.0.1"), std::string::npos) << got.lines[0];
}

TEST(DiscordAttempts, NoServerAtAllIsTriedSixTimesAndSaidOnceWithoutTheAddress) {
  test::VirtualClock clock;
  std::string url;
  {
    test::LoopbackServer gone;
    url = gone.url("/api/webhooks/9/secret-token");
  }
  Sink sink;
  EXPECT_FALSE(send_message(WebhookMessage{{}, "hi", {}}, url, *sink.log_sink));
  EXPECT_DOUBLE_EQ(clock.slept(), 45.0);
  auto lines = sink.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("  ! Discord message failed: ")) << lines[0];
  for (std::string_view part : {std::string_view("secret-token"), std::string_view("127.0.0.1"),
                                std::string_view(url).substr(url.rfind(':'), 6)})
    EXPECT_EQ(lines[0].find(part), std::string::npos) << lines[0];
}

TEST(DiscordAttempts, AnAddressThatIsNoWebAddressIsNeverTried) {
  test::LoopbackServer server;
  std::string port = std::to_string(server.port());
  const std::string line =
      "  ! Discord message failed: request not sent: the address is not an http or https one, or holds a line "
      "break";
  for (const std::string& url : std::vector<std::string>{"ftp://127.0.0.1:" + port + "/api/webhooks/1/secret",
                                 "127.0.0.1:" + port + "/api/webhooks/1/secret",
                                 "file:///etc/passwd",
                                 "http://127.0.0.1:" + port + "/api/webhooks/1/secret\nX-Injected: 1",
                                 "https://127.0.0.1:" + port + "/api/webhooks/1/secret\r\n\r\nGET / HTTP/1.1",
                                 "http://"}) {
    Sink sink;
    EXPECT_FALSE(send_message(WebhookMessage{{}, "hi", {}}, url, *sink.log_sink)) << url;
    EXPECT_EQ(sink.lines(), std::vector<std::string>{line}) << url;
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(DiscordAttempts, PlainHttpGoesOnlyToThisMachine) {
  test::LoopbackServer server;
  server.set_default(answer(204));
  std::string port = std::to_string(server.port());
  // The HTTP client takes a name under localhost to this machine, where the
  // server answers; the address rule does not count it as this machine.
  for (const std::string& url : {"http://webhook.localhost:" + port + "/api/webhooks/1/secret",
                                 "HTTP://webhook.localhost:" + port + "/api/webhooks/1/secret"}) {
    Sink sink;
    EXPECT_FALSE(send_message(WebhookMessage{{}, "hi", {}}, url, *sink.log_sink)) << url;
    EXPECT_EQ(sink.lines(), std::vector<std::string>{"  ! Discord message failed: the webhook address isn't https"});
  }
  EXPECT_EQ(server.request_count(), 0u);

  Sink sink;
  EXPECT_TRUE(send_message(WebhookMessage{{}, "hi", {}}, server.url("/api/webhooks/1/secret"), *sink.log_sink));
  EXPECT_EQ(server.request_count(), 1u);
}

}  // namespace
}  // namespace quarv::discord
