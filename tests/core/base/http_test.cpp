/*
 * Drives the real HTTP client against a scripted server on the loopback address. A test queues
 * answers, sends requests, then compares both what the client returned and what the server
 * recorded. Answers are used up in the order they were pushed, and a default one serves once the
 * queue is empty, so the order of pushes must match the order of requests. Whole answers go
 * through send, pieces through stream with a receiver; both share the checks that errors never
 * show the address and that a cancel flag ends a waiting request.
 */
#include "base/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <thread>

#include "support/loopback_server.h"

namespace quarv {
namespace {

using test::LoopbackServer;
using test::ScriptedAnswer;

// Ten seconds bound the whole request, so a client that hangs fails its test instead of stalling
// the run; the timing tests set their own limits.
http::Request get(std::string url) {
  http::Request r;
  r.url = std::move(url);
  r.timeout = 10;
  return r;
}

TEST(HttpClientThreads, GetsStatusHeadersAndBodyAndSendsItsHeaders) {
  LoopbackServer server;
  server.push({201, {{"X-Answer", "yes"}, {"Content-Type", "text/plain"}}, "hello"});
  // The escaped blank must reach the server as "%20", neither decoded nor escaped a second time;
  // the target is compared below.
  auto request = get(server.url("/api/device/poll?since=12&x=a%20b"));
  request.headers = {{"Authorization", "Bearer tok"}, {"User-Agent", "Quarv (test, 1.0)"}};

  auto answer = http::default_client().send(request);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->text(), "hello");
  // Header names are looked up without regard to case.
  EXPECT_EQ(answer->header("x-answer"), "yes");
  EXPECT_EQ(answer->header("Content-Type"), "text/plain");
  EXPECT_EQ(answer->header("X-Missing"), std::nullopt);

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/api/device/poll?since=12&x=a%20b");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].header("User-Agent"), "Quarv (test, 1.0)");
  EXPECT_EQ(seen[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(seen[0].body, "");
}

TEST(HttpClientThreads, SendsBodiesByteForByteWithEveryMethod) {
  LoopbackServer server;
  // Eight bytes, counted by hand since the first is a NUL: without the length the string would be
  // empty. It also holds a line end and dashes, which must not be taken for structure.
  std::string binary("\x00\xFF\r\n--x\x01", 8);
  struct Case {
    const char* method;
    // None means that the request names no type, and then the server must see none either: a
    // default added by an HTTP library would show up.
    std::optional<std::string> type;
    std::string body;
  };
  const Case cases[] = {
      {"POST", "image/jpeg", binary},
      {"POST", "multipart/form-data; boundary=x", "--x\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--x--\r\n"},
      {"POST", std::nullopt, std::string(100000, 'j')},  // large enough for an Expect: 100-continue
      {"POST", std::nullopt, ""},
      {"PUT", "application/json", "{}"},
      {"PATCH", "application/json", "[1]"},
      {"DELETE", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto request = get(server.url("/up"));
    request.method = c.method;
    if (c.type) request.headers = {{"Content-Type", *c.type}};
    request.body = http::bytes(c.body);
    auto answer = http::default_client().send(request);
    ASSERT_TRUE(answer) << c.method << ": " << answer.error();
    EXPECT_EQ(answer->status, 200);
  }
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), std::size(cases));
  // The requests went out one after another, so the server's record lines up with the cases by
  // index.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, cases[i].method);
    EXPECT_EQ(seen[i].body, cases[i].body) << i;
    EXPECT_EQ(seen[i].header("Content-Type"), cases[i].type) << i;
    EXPECT_EQ(seen[i].header("Expect"), std::nullopt) << i;
  }
}

TEST(HttpClientThreads, ErrorAnswersAndRedirectsAreAnswersAndNotFollowed) {
  LoopbackServer server;
  server.push({302, {{"Location", server.url("/elsewhere")}}, ""});
  server.push({500, {}, "database down"});
  // The default is not used up by serving, which is why two requests in a row get the same 404
  // below.
  server.set_default({404, {}, "nothing here"});

  auto moved = http::default_client().send(get(server.url("/old")));
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(moved->header("Location"), server.url("/elsewhere"));
  auto down = http::default_client().send(get(server.url("/a")));
  ASSERT_TRUE(down) << down.error();
  EXPECT_EQ(down->status, 500);
  EXPECT_EQ(down->text(), "database down");
  for (int i = 0; i < 2; ++i) {
    auto missing = http::default_client().send(get(server.url("/b")));
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->text(), "nothing here");
  }
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);  // no request for /elsewhere
  EXPECT_EQ(seen[1].target, "/a");
}

// A failure text holds no piece of the address it failed on.
void expect_no_address(const std::string& error, int port) {
  for (const std::string& piece : {std::string("127.0.0.1"), std::to_string(port), std::string("secret"),
                                   std::string("token"), std::string("http")})
    EXPECT_EQ(error.find(piece), std::string::npos) << "'" << error << "' holds '" << piece << "'";
}

// The connect limit ends once the connection stands; the overall limit holds
// to the last byte.
TEST(HttpClientThreads, TimesOutOnASlowAnswer) {
  LoopbackServer server;
  // Half a second is five times the connect limit of 0.1 set below, yet within the overall ten, so
  // this answer must arrive. The next one takes 1.5 seconds against an overall limit of 0.3 and
  // must not.
  server.push({200, {}, "late", 0.5});
  server.push({200, {}, "late", 1.5});
  auto patient = get(server.url("/"));
  patient.connect_timeout = 0.1;
  auto late = http::default_client().send(patient);
  ASSERT_TRUE(late) << late.error();
  EXPECT_EQ(late->text(), "late");

  auto request = get(server.url("/secret?token=abc"));
  request.timeout = 0.3;
  auto answer = http::default_client().send(request);
  ASSERT_FALSE(answer);
  // Finding the text at position 0 means that the error starts with it; what follows is left open.
  EXPECT_EQ(answer.error().find("timed out"), 0u) << answer.error();
  expect_no_address(answer.error(), server.port());
}

TEST(HttpClientThreads, ADroppedConnectionOrACutAnswerIsAnError) {
  LoopbackServer server;
  server.push(ScriptedAnswer::dropped());
  // The body is 100 bytes but the connection ends after 40: a partial body must not pass for a
  // whole answer.
  server.push(ScriptedAnswer::cut_short(std::string(100, 'b'), 40));
  for (int i = 0; i < 2; ++i) {
    auto answer = http::default_client().send(get(server.url("/secret?token=abc")));
    ASSERT_FALSE(answer) << i;
    EXPECT_EQ(answer.error().find("connection broken"), 0u) << answer.error();
    expect_no_address(answer.error(), server.port());
  }
  // One request for each call: a broken connection is not quietly tried again.
  EXPECT_EQ(server.request_count(), 2u);
}

#ifndef _WIN32  // the Linux client's TLS library tears itself down at the exit
// A detached sender thread may be in the midst of a request as the program
// exits: the exit must still end cleanly.
TEST(HttpClientDeathTest, ASenderBusyAsTheProgramExitsLetsItEndCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto* server = new LoopbackServer;  // left to the exit: the sender still uses it
        std::string url = "https://127.0.0.1:" + std::to_string(server->port()) + "/";
        static std::atomic<int> sent{0};
        std::thread([url] {
          for (;;) {
            (void)http::default_client().send(get(url));
            // Counts finished attempts whatever their result. The main thread waits for three
            // before it exits, so the client is fully set up and the loop is most likely inside
            // another request.
            ++sent;
          }
        }).detach();
        while (sent < 3) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

TEST(HttpClientThreads, AnUnreachablePortGivesAnErrorWithoutTheAddress) {
  std::string url;
  int port = 0;
  {
    // The server lives just long enough to give a port number that was really in use; once it is
    // gone, a connection there should be refused.
    LoopbackServer server;
    url = server.url("/secret/path?token=abc");
    port = server.port();
  }  // nothing listens on the port any more
  auto answer = http::default_client().send(get(url));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().find("could not connect"), 0u) << answer.error();
  expect_no_address(answer.error(), port);
}

// A held answer, sent through `send`: the flag, set once the server has it,
// ends the wait long before the time-out.
template <class Send>
void expect_cancelled_soon(LoopbackServer& server, Send send) {
  // The times are staggered: the answer is held for 30 seconds, the request would time out at 20,
  // and the check allows 10, so only the cancel can end it soon enough.
  server.push({200, {}, "late", 30});
  std::atomic<bool> cancel{false};
  auto held = get(server.url("/secret?token=abc"));
  held.timeout = 20;
  held.cancel = &cancel;
  // Taken before the request is sent, so that the canceller waits for this request and not for one
  // the server had already counted.
  std::size_t seen = server.request_count() + 1;
  std::thread canceller([&] {
    server.wait_for_requests(seen, 10);
    cancel = true;
  });
  auto begun = std::chrono::steady_clock::now();
  Result<http::Response> cancelled = send(held);
  // The join comes before the assertions: a failing ASSERT returns at once, and destroying a
  // thread that is still joinable ends the program.
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "cancelled");
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(), 10);
}

TEST(HttpClientThreads, AnAnswerBeyondTheCapOrACancelEndsTheRequest) {
  LoopbackServer server;
  server.push({200, {}, std::string(1000, 'a')});
  server.push({200, {}, std::string(1001, 'a')});
  auto capped = get(server.url("/secret?token=abc"));
  // The cap is inclusive: a body of exactly 1000 bytes is whole, one of 1001 is an error.
  capped.max_body = 1000;
  auto whole = http::default_client().send(capped);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->body.size(), 1000u);
  auto over = http::default_client().send(capped);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "answer too large: more than 1000 bytes");

  expect_cancelled_soon(server, [](const http::Request& held) { return http::default_client().send(held); });

  // An untouched flag changes nothing.
  std::atomic<bool> never{false};
  auto plain = get(server.url("/"));
  plain.cancel = &never;
  auto answer = http::default_client().send(plain);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 200);
}

// What a stream handed over, and when.
struct Pieces final : http::Receiver {
  bool begun = false;
  std::optional<std::uint64_t> length;
  std::vector<std::size_t> sizes;
  std::string body;
  bool begun_first = true;  // begin came before every piece
  std::optional<std::string> refuse_begin;
  std::size_t refuse_after = SIZE_MAX;  // the most bytes taken: a piece beyond them is refused

  // Notes the call and the length even when it then refuses, so a test can tell a refused start
  // from one that never came.
  Result<void> begin(std::optional<std::uint64_t> announced) override {
    begun = true;
    length = announced;
    if (refuse_begin) return fail(*refuse_begin);
    return {};
  }
  Result<void> piece(std::span<const std::uint8_t> bytes) override {
    // Once false it stays false, so a single piece ahead of begin is remembered to the end.
    begun_first = begun_first && begun;
    // The subtraction cannot wrap, as body never grows past refuse_after. With a limit of 65536
    // and 65536 bytes held, 0 are left and the next byte is refused; a refused piece is not
    // stored, not even in part.
    if (bytes.size() > refuse_after - body.size()) return fail("disk full");
    sizes.push_back(bytes.size());
    body.append(bytes.begin(), bytes.end());
    return {};
  }
};

// The bytes repeat every 251, which does not divide 65536 (25 are left over), so a 64 KiB piece
// lost, doubled or out of place changes the text.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = char(i * 31 % 251);
  return s;
}

// Large bodies come in pieces of at most 64 KiB, with the length the server
// announced, also when it is not the body's own.
TEST(HttpClientThreads, StreamsTheBodyInPiecesWithTheAnnouncedLength) {
  LoopbackServer server;
  // At 64 KiB a piece this takes at least five pieces.
  const std::string big = pattern(300000);
  struct Case {
    test::ScriptedAnswer answer;
    // The length begin should report. A chunked answer has none, and the one that claims 1000
    // still delivers all 300000 bytes: a receiver may take the number as a hint, not as the size.
    std::optional<std::uint64_t> length;
  } cases[] = {
      {{200, {}, big}, 300000},
      {test::ScriptedAnswer::in_chunks(big), std::nullopt},
      {test::ScriptedAnswer::in_chunks(big, {{"Content-Length", "1000"}}), 1000},
      {{200, {}, ""}, 0},  // no body: begin all the same
  };
  for (auto& c : cases) {
    server.push(c.answer);
    Pieces pieces;
    auto answer = http::default_client().stream(get(server.url("/file")), pieces);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, c.answer.status);
    EXPECT_TRUE(answer->body.empty());
    EXPECT_TRUE(pieces.begun);
    EXPECT_EQ(pieces.length, c.length);
    EXPECT_TRUE(pieces.begun_first);
    // Compared inside EXPECT_TRUE so that a mismatch prints the size and not 300000 raw bytes.
    EXPECT_TRUE(pieces.body == c.answer.body) << pieces.body.size() << " bytes";
    for (std::size_t size : pieces.sizes) {
      EXPECT_GT(size, 0u);
      EXPECT_LE(size, http::PIECE_BYTES);
    }
  }
}

// A stream reads only a success: an error status or a redirect is an error
// that names the status alone, and the receiver hears nothing of it; so are
// a dropped or cut answer (after the pieces that came), and the receiver's
// own refusal.
TEST(HttpClientThreads, AStreamEndsWithOneErrorWithoutTheAddress) {
  LoopbackServer server;
  struct Case {
    test::ScriptedAnswer answer;
    std::string error;  // its start
    // Whether begin is called at all. It is not for an error status, so a receiver that creates
    // its file there leaves none behind for a 404.
    bool begins;
    std::size_t refuse_after = SIZE_MAX;
  } cases[] = {
      {{404, {}, "no such file"}, "the server answered 404", false},
      {{302, {{"Location", server.url("/elsewhere")}}, ""}, "the server answered 302", false},
      {{500, {}, ""}, "the server answered 500", false},
      {test::ScriptedAnswer::dropped(), "connection broken", false},
      {test::ScriptedAnswer::cut_short(pattern(200000), 100000), "connection broken", true},
      {{200, {}, pattern(200000)}, "disk full", true, 65536},
  };
  for (auto& c : cases) {
    server.push(c.answer);
    Pieces pieces;
    pieces.refuse_after = c.refuse_after;
    auto answer = http::default_client().stream(get(server.url("/secret?token=abc")), pieces);
    ASSERT_FALSE(answer) << c.error;
    EXPECT_EQ(answer.error().find(c.error), 0u) << answer.error();
    expect_no_address(answer.error(), server.port());
    EXPECT_EQ(pieces.begun, c.begins) << c.error;
    if (!c.begins) {
      EXPECT_EQ(pieces.body, "") << c.error;
    }
    // The cut answer can hand over at most the 100000 bytes sent, the refusing receiver at most
    // its 65536.
    EXPECT_LE(pieces.body.size(), std::min<std::size_t>(c.refuse_after, 100000)) << c.error;
  }
  EXPECT_EQ(server.request_count(), std::size(cases)) << "no redirect followed";

  // A refused start ends it before any piece.
  server.push({200, {}, "body"});
  Pieces refusing;
  refusing.refuse_begin = "cannot create the file";
  auto refused = http::default_client().stream(get(server.url("/")), refusing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "cannot create the file");
  EXPECT_EQ(refusing.body, "");
}

TEST(HttpClientThreads, AStreamTakesTheCancelFlagAndTheTimeOut) {
  LoopbackServer server;
  Pieces pieces;
  // The same receiver serves both requests here. Neither gets as far as its headers, so begun must
  // still be false at the end.
  expect_cancelled_soon(server, [&](const http::Request& held) { return http::default_client().stream(held, pieces); });

  server.push({200, {}, "late", 1.5});
  auto hurried = get(server.url("/"));
  hurried.timeout = 0.3;
  auto late = http::default_client().stream(hurried, pieces);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().find("timed out"), 0u) << late.error();
  EXPECT_FALSE(pieces.begun);
}

TEST(HttpContentLength, IsAnUnsignedDecimalNumberOrNone) {
  struct Case {
    std::optional<std::string> header;
    std::optional<std::uint64_t> length;
  } cases[] = {
      {"1234", 1234},       {"+1234", 1234}, {"0", 0},         {"18446744073709551615", UINT64_MAX},
      {std::nullopt, std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"-5", std::nullopt},
      {"12 34", std::nullopt},      {"0x10", std::nullopt}, {"18446744073709551616", std::nullopt},
      {"++1", std::nullopt},
  };
  // The largest length is 2^64 - 1; one more gives none rather than wrapping round to 0. A single
  // leading plus is accepted, a second one is not.
  for (const auto& c : cases) {
    http::Headers headers = {{"Content-Type", "text/plain"}};
    // The name is in lower case and stands after another header, so the lookup must ignore case
    // and search the whole list.
    if (c.header) headers.emplace_back("content-length", *c.header);
    EXPECT_EQ(http::content_length(headers), c.length) << c.header.value_or("(none)");
  }
}

TEST(HttpClientThreads, RefusesWhatItShouldNotSend) {
  LoopbackServer server;
  auto injected = get(server.url("/"));
  // A line end inside a value would start a second header on the wire, so the whole request is
  // refused, not just trimmed.
  injected.headers = {{"Authorization", "Bearer tok\r\nX-Evil: 1"}};
  auto bad_method = get(server.url("/"));
  bad_method.method = "GET /x HTTP/1.1\r\n";
  auto local_file = get("file:///etc/hostname");
  for (const auto& request : {injected, bad_method, local_file}) {
    auto answer = http::default_client().send(request);
    ASSERT_FALSE(answer);
    // The refusal must not quote the header's value or the path either, since error texts may be
    // shown or logged.
    EXPECT_EQ(answer.error().find("tok"), std::string::npos) << answer.error();
    EXPECT_EQ(answer.error().find("hostname"), std::string::npos) << answer.error();
  }
  // The two requests meant for this server were turned down before anything was sent, not after
  // its answer.
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace quarv
