#include "link/site.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/http.h"
#include "output/say.h"
#include "run/shared_state.h"
#include "support/loopback_server.h"
#include "support/recording_frontend.h"
#include "support/test_run.h"
#include "support/virtual_clock.h"

namespace quarv {
namespace {

using Codes = std::vector<std::optional<std::string>>;

struct Link {
  test::LoopbackServer server;
  std::shared_ptr<test::RecordingFrontend> frontend = std::make_shared<test::RecordingFrontend>();
  Site site{"device-key", "1.2", server.url(""), "PC (Test)", "test", Site::CommandHandler{},
            [f = frontend](const std::optional<std::string>& code) { f->show_code(code); }};
};

test::ScriptedAnswer answer(int status, std::string body) {
  test::ScriptedAnswer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

TEST(SiteRequest, SendsTheKeyTheDeviceAndTheBody) {
  Link link;
  ASSERT_TRUE(link.site.request("POST", "/api/device/start", Json{{"label", "PC"}, {"kind", "test"}}, std::nullopt, 15));
  ASSERT_TRUE(link.site.request("POST", "/api/device/shot", std::nullopt, std::vector<std::uint8_t>{0xff, 0xd8}, 15));
  ASSERT_TRUE(link.site.request("GET", "/api/device/poll", std::nullopt, std::nullopt, 40));

  auto rs = link.server.requests();
  ASSERT_EQ(rs.size(), 3u);
  for (const auto& r : rs) {
    EXPECT_EQ(r.header("Authorization"), "Bearer device-key");
    EXPECT_EQ(r.header("User-Agent"), "Quarv (test, 1.2)");
  }
  EXPECT_EQ(rs[0].target, "/api/device/start");
  EXPECT_EQ(rs[0].body, R"({"label":"PC","kind":"test"})");
  EXPECT_EQ(rs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(rs[1].body, "\xff\xd8");
  EXPECT_EQ(rs[1].header("Content-Type"), "image/jpeg");
  EXPECT_EQ(rs[2].method, "GET");
  EXPECT_EQ(rs[2].body, "");
  EXPECT_EQ(rs[2].header("Content-Type"), std::nullopt);
}

TEST(SiteRequest, AnswersBelow400AreJsonOrEmpty) {
  struct Case {
    test::ScriptedAnswer answer;
    std::optional<std::string> json;  // none: an error
  } cases[] = {
      {answer(200, R"({"code": "K7Q2"})"), R"({"code":"K7Q2"})"},
      {answer(204, ""), "{}"},
      {answer(200, " \r\n"), "{}"},
      {answer(302, "[1]"), "[1]"},
      {answer(200, "ok"), std::nullopt},
      {answer(404, "{}"), std::nullopt},
      {answer(500, "{}"), std::nullopt},
      {test::ScriptedAnswer::dropped(), std::nullopt},
  };
  for (const auto& c : cases) {
    Link link;
    link.server.push(c.answer);
    Result<Json> got = link.site.request("POST", "/api/device/state", Json::object(), std::nullopt, 15);
    ASSERT_EQ(got.ok(), c.json.has_value()) << c.answer.status << " " << c.answer.body;
    if (got) {
      EXPECT_EQ(json::compact(*got), *c.json);
    } else {
      EXPECT_EQ(got.error().find(link.server.url("")), std::string::npos) << got.error();
    }
  }
  Link refused;
  refused.server.push(answer(500, ""));
  EXPECT_EQ(refused.site.request("POST", "/", Json::object(), std::nullopt, 15).error(), "the website answered 500");
}

TEST(SiteRequest, APlainHttpSiteElsewhereIsNeverSentTheKey) {
  Site site("device-key", "1.2", "http://192.0.2.1:9", "PC", "test", {}, {});
  Result<Json> got = site.request("POST", "/api/device/stop", Json::object(), std::nullopt, 5);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "not sent: the website address is not https");
}

TEST(Site, TheNewestStateWaitsAndTheCodeIsShown) {
  Link link;
  link.site.push_state(Json{{"count", 1}});
  link.site.push_state(Json{{"count", 2}});
  {
    std::lock_guard lock(link.site.pending_lock);
    EXPECT_EQ(link.site.pending.state, (Json{{"count", 2}}));
    EXPECT_FALSE(link.site.pending.sprite || link.site.pending.shot);
  }
  link.site.set_code("K7Q2");
  EXPECT_EQ(link.site.code(), "K7Q2");
  link.site.set_code("");
  EXPECT_EQ(link.site.code(), "");
  EXPECT_EQ(link.frontend->codes(), (Codes{"K7Q2", std::nullopt}));
}

TEST(SiteThreads, APushReachesAWaitingUploaderWellWithinItsWait) {
  // The clock holds the uploader's wait until a wake comes: a push that did
  // not wake it would leave it waiting its whole 5 s.
  test::VirtualClock clock;
  clock.hold_waits = 5;
  test::LoopbackServer server;
  server.set_default(answer(200, "{}"));
  auto site = std::make_shared<Site>("device-key", "1.2", server.url(""), "PC", "test", Site::CommandHandler{},
                                     Site::CodeHandler{});
  std::thread uploader([site] { site->run_uploader(); });
  while (clock.held() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  site->push_state(Json{{"n", 1}});
  ASSERT_TRUE(server.wait_for_requests(1, 10));
  site->stop = true;
  site->wake_uploader();
  uploader.join();

  auto rs = server.requests();
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0].body, R"({"n":1})");
  EXPECT_LT(rs[0].at, 1.0) << "the state went once the uploader's wait ran out, not at the push";
}

TEST(Site, ANewCodeOrALogoutSaysHowItWent) {
  struct Case {
    bool new_code;
    test::ScriptedAnswer answer;
    const char* path;
    std::vector<std::string> lines;
    Codes codes;
  } cases[] = {
      {true, answer(200, R"({"code": "K7Q2"})"), "/api/device/code", {}, {"K7Q2"}},
      {true, answer(200, R"({"code": 7})"), "/api/device/code", {}, {std::nullopt}},
      {true, answer(200, ""), "/api/device/code", {}, {std::nullopt}},
      {true, answer(503, ""), "/api/device/code", {"  (website: no connection: the website answered 503)"}, {}},
      {false, answer(200, "{}"), "/api/device/logout", {"  (website: every browser is logged out)"}, {}},
      {false, answer(401, "{}"), "/api/device/logout", {"  (website: no connection: the website answered 401)"}, {}},
  };
  for (const auto& c : cases) {
    Link link;
    Say say(link.frontend, std::make_shared<Out>("ab12", "test", "https://example.test", ""));
    link.server.push(c.answer);
    link.site.request_code_or_logout(say, c.new_code);
    auto rs = link.server.requests();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].target, c.path);
    EXPECT_EQ(rs[0].body, "{}");
    EXPECT_EQ(link.frontend->lines(), c.lines) << c.path;
    EXPECT_EQ(link.frontend->codes(), c.codes) << c.path;
  }
}

TEST(SiteThreads, TheHotkeysReachTheWebsiteOnAThreadOfTheirOwn) {
  test::LoopbackServer server;
  server.push(answer(200, R"({"code": "K7Q2"})"));
  test::TestRun run;
  run.start();
  auto site = std::make_shared<Site>("device-key", "1.2", server.url(""), "PC", "test", Site::CommandHandler{},
                                     [f = run.frontend](const std::optional<std::string>& code) { f->show_code(code); });
  run.shared->set_site(site);

  run.shared->spawn_code_or_logout(true);
  ASSERT_TRUE(server.wait_for_requests(1, 10));
  for (int i = 0; i < 1000 && site->code().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(site->code(), "K7Q2");

  run.shared->spawn_code_or_logout(false);
  ASSERT_TRUE(server.wait_for_requests(2, 10));
  EXPECT_EQ(server.requests()[1].target, "/api/device/logout");
  for (int i = 0; i < 1000 && run.frontend->lines().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(run.frontend->lines(), std::vector<std::string>{"  (website: every browser is logged out)"});
}

// --- the link's threads, run on the test's own thread under the virtual clock

// A link whose threads a test runs itself: every command handed on and every
// wait is kept, and `at_command` may act on a command (set the stop, say).
struct Device {
  test::VirtualClock clock;
  test::LoopbackServer server;
  std::shared_ptr<test::RecordingFrontend> frontend = std::make_shared<test::RecordingFrontend>();
  std::vector<Json> commands;
  std::function<void(const Command&)> at_command;
  std::vector<double> waits;
  Site site{"device-key", "1.2", server.url(""), "PC (Test)", "test",
            [this](const Command& c) {
              commands.push_back(c);
              if (at_command) at_command(c);
            },
            [f = frontend](const std::optional<std::string>& code) { f->show_code(code); }};

  // The stop comes once the clock has passed `seconds`.
  void stop_at(double seconds) {
    clock.after_sleep = [this, seconds](double slept) {
      waits.push_back(slept);
      if (clock.slept() >= seconds) site.stop = true;
    };
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> t;
    for (const auto& r : server.requests()) t.push_back(r.target);
    return t;
  }
};

std::vector<double> doubles(std::initializer_list<double> list) { return list; }

TEST(SiteStart, StartRequestsBackOffUntilTheyBringACode) {
  Device d;
  // A failure, a dropped connection, a code that is no text, a body that is no
  // JSON, an empty code: none pairs.
  d.server.push(answer(500, "{}"));
  d.server.push(test::ScriptedAnswer::dropped());
  d.server.push(answer(200, R"({"code": 7})"));
  d.server.push(answer(200, "ok"));
  d.server.push(answer(200, R"({"code": ""})"));
  d.server.set_default(answer(200, "{}"));
  d.clock.after_sleep = [&d](double slept) {
    d.waits.push_back(slept);
    if (d.waits.size() == 8) d.site.stop = true;
  };
  d.site.run_start_and_poll();

  EXPECT_EQ(d.waits, doubles({2, 4, 8, 16, 32, 60, 60, 60}));
  auto rs = d.server.requests();
  ASSERT_EQ(rs.size(), 8u);
  for (const auto& r : rs) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/device/start");
    EXPECT_EQ(r.body, R"j({"label":"PC (Test)","kind":"test","build":"1.2"})j");
    EXPECT_EQ(r.header("Authorization"), "Bearer device-key");
  }
  // Only the empty code reached the screen: it takes a shown one away.
  EXPECT_EQ(d.frontend->codes(), Codes{std::nullopt});
  EXPECT_TRUE(d.commands.empty());
}

TEST(SitePoll, PollsBackOffHandCommandsOnAndStopHandingThemOnAtTheStop) {
  Device d;
  d.server.push(answer(200, R"({"code": "K7Q2"})"));
  d.server.push(answer(500, ""));
  d.server.push(test::ScriptedAnswer::dropped());
  d.server.push(answer(200, "ok"));
  d.server.push(answer(200, R"({"commands": [{"cmd": "login"}, {"cmd": "move", "name": "Tackle", "seq": 1}]})"));
  d.server.push(answer(503, ""));
  d.server.push(answer(200, R"({"commands": [{"cmd": "takeover"}, {"cmd": "run", "seq": 2}]})"));
  d.at_command = [&d](const Command& c) {
    if (c["cmd"] == "takeover") d.site.stop = true;
  };
  d.clock.after_sleep = [&d](double slept) { d.waits.push_back(slept); };
  d.site.run_start_and_poll();

  // Three failures, a success that puts the wait back to 2 s (answered at
  // once, so the next poll comes a second after it began), one failure.
  EXPECT_EQ(d.waits, doubles({2, 4, 8, 1, 2}));
  EXPECT_EQ(d.targets(), (std::vector<std::string>{"/api/device/start", "/api/device/poll", "/api/device/poll",
                                                    "/api/device/poll", "/api/device/poll", "/api/device/poll",
                                                    "/api/device/poll"}));
  EXPECT_EQ(d.server.requests()[1].method, "GET");
  // The login takes the code away and is handed on too; the run after the
  // stop is not.
  EXPECT_EQ(d.frontend->codes(), (Codes{"K7Q2", std::nullopt}));
  EXPECT_EQ(d.site.code(), "");
  ASSERT_EQ(d.commands.size(), 3u);
  EXPECT_EQ(d.commands[0], (Json{{"cmd", "login"}}));
  EXPECT_EQ(d.commands[1]["name"], "Tackle");
  EXPECT_EQ(d.commands[2]["cmd"], "takeover");
}

TEST(SitePoll, AStoredCodeSkipsPairingAndBadAnswersAreSkipped) {
  Device d;
  d.site.set_code("K7Q2");
  d.server.push(answer(200, "[1, 2]"));
  d.server.push(answer(200, R"({"commands": "move"})"));
  d.server.push(answer(200, R"({"commands": [1, "login", null, [], {"cmd": 5}, {"cmd": "move", "name": 7}]})"));
  // More than the answer cap: not read, so its login is not acted on.
  d.server.push(answer(200, R"({"commands": [{"cmd": "login"}], "pad": ")" + std::string(http::ANSWER_CAP, 'x') + "\"}"));
  d.server.push(answer(200, R"({"commands": [{"cmd": "takeover"}]})"));
  d.at_command = [&d](const Command& c) {
    if (c["cmd"] == "takeover") d.site.stop = true;
  };
  d.clock.after_sleep = [&d](double slept) { d.waits.push_back(slept); };
  d.site.run_start_and_poll();

  EXPECT_EQ(d.server.requests().front().target, "/api/device/poll");
  EXPECT_EQ(d.server.request_count(), 5u);
  EXPECT_EQ(d.waits, doubles({1, 1, 1, 2}));  // three answers at once, then the oversized one failed
  EXPECT_EQ(d.site.code(), "K7Q2");
  ASSERT_EQ(d.commands.size(), 3u);
  EXPECT_EQ(d.commands[0], (Json{{"cmd", 5}}));
  EXPECT_EQ(d.commands[1]["name"], 7);
  EXPECT_EQ(d.commands[2]["cmd"], "takeover");
}

TEST(SitePoll, AnAnswerAtOnceIsFollowedByTheNextPollASecondAfterItBegan) {
  // A website that answers every poll at once (a proxy, a maintenance page, a
  // wrong address) gets about one poll a second; a poll the website held keeps
  // the next one coming at once. The handler moves the clock on as the time a
  // poll was held would.
  Device d;
  d.site.set_code("K7Q2");
  d.server.push(answer(200, R"({"commands": [{"cmd": "move", "seq": 1}]})"));
  d.server.push(answer(200, R"({"commands": [{"cmd": "move", "seq": 2}]})"));
  for (int i = 0; i < 8; ++i) d.server.push(answer(204, ""));
  d.server.set_default(answer(200, R"({"commands": [{"cmd": "takeover"}]})"));
  d.at_command = [&d](const Command& c) {
    if (c["cmd"] == "takeover") d.site.stop = true;
    if (c.value("seq", 0) == 1) d.clock.advance(0.25);
    if (c.value("seq", 0) == 2) d.clock.advance(1.5);
  };
  d.clock.after_sleep = [&d](double slept) { d.waits.push_back(slept); };
  d.site.run_start_and_poll();

  EXPECT_EQ(d.waits, doubles({0.75, 1, 1, 1, 1, 1, 1, 1, 1}));
  auto rs = d.server.requests();
  ASSERT_EQ(rs.size(), 11u);
  EXPECT_EQ(rs.back().at, 10.5);
  for (const auto& r : rs) EXPECT_EQ(r.target, "/api/device/poll");
}

TEST(SiteUpload, OneOfEachInOrderThenTheLastGoodStateAgainEveryTwentyOddSeconds) {
  Device d;
  d.server.set_default(answer(200, "{}"));
  d.site.push_sprite(Json{{"count", 1}, {"species", "Eevee"}, {"png", "iVBO"}});
  d.site.push_shot({0xff, 0xd8, 0xff});
  d.site.push_state(Json{{"quarving", true}, {"count", 1}});
  d.stop_at(60);
  d.site.run_uploader();

  // Each idle pass waits 5 s: the state goes again at 25 s and 50 s.
  auto rs = d.server.requests();
  EXPECT_EQ(d.targets(), (std::vector<std::string>{"/api/device/sprite", "/api/device/shot", "/api/device/state",
                                                    "/api/device/state", "/api/device/state"}));
  ASSERT_EQ(rs.size(), 5u);
  EXPECT_EQ(rs[0].body, R"({"count":1,"species":"Eevee","png":"iVBO"})");
  EXPECT_EQ(rs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(rs[1].body, "\xff\xd8\xff");
  EXPECT_EQ(rs[1].header("Content-Type"), "image/jpeg");
  for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(rs[i].body, R"({"quarving":true,"count":1})");
  for (const auto& r : rs) EXPECT_EQ(r.method, "POST");
}

TEST(SiteUpload, AFailureDropsTheRestOfThePassAndPausesTwoSeconds) {
  struct Case {
    const char* name;
    const char* target;          // where the failure, or the answer on trial, comes
    test::ScriptedAnswer answer;
    std::vector<std::string> sent;  // in a minute
  } cases[] = {
      {"a failed sprite holds back the shot and the state", "/api/device/sprite", answer(500, ""),
       {"/api/device/sprite"}},
      {"a state answered 200 with no JSON is not a good state", "/api/device/state", answer(200, "ok"),
       {"/api/device/sprite", "/api/device/shot", "/api/device/state"}},
      {"a state answered 404 is not either", "/api/device/state", answer(404, "{}"),
       {"/api/device/sprite", "/api/device/shot", "/api/device/state"}},
      {"a state answered 204 with no body is good", "/api/device/state", answer(204, ""),
       {"/api/device/sprite", "/api/device/shot", "/api/device/state", "/api/device/state", "/api/device/state"}},
  };
  for (const auto& c : cases) {
    Device d;
    d.server.push(c.target, c.answer);
    d.server.set_default(answer(200, "{}"));
    d.site.push_sprite(Json{{"count", 1}});
    d.site.push_shot({0xff, 0xd8});
    d.site.push_state(Json{{"count", 1}});
    d.stop_at(60);
    d.site.run_uploader();
    EXPECT_EQ(d.targets(), c.sent) << c.name;
    bool failed = c.sent.size() < 5;
    ASSERT_FALSE(d.waits.empty());
    EXPECT_EQ(d.waits[0], failed ? 2.0 : 5.0) << c.name;
  }
}

TEST(SiteThreads, StatesPushedWhileAStateIsOnItsWayOnlyTheNewestGoesNext) {
  test::LoopbackServer server;
  test::ScriptedAnswer slow = answer(200, "{}");
  slow.delay = 0.5;
  server.push(slow);
  server.set_default(answer(200, "{}"));
  auto site = std::make_shared<Site>("device-key", "1.2", server.url(""), "PC", "test", Site::CommandHandler{},
                                     Site::CodeHandler{});
  std::thread uploader([site] { site->run_uploader(); });
  site->push_state(Json{{"n", 0}});
  ASSERT_TRUE(server.wait_for_requests(1, 10));
  for (int n = 1; n <= 3; ++n) site->push_state(Json{{"n", n}});
  ASSERT_TRUE(server.wait_for_requests(2, 10));
  site->stop = true;
  site->wake_uploader();
  uploader.join();

  auto rs = server.requests();
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(rs[0].body, R"({"n":0})");
  EXPECT_EQ(rs[1].body, R"({"n":3})");
}

TEST(SiteThreads, TheStopEndsBothThreadsInTheMiddleOfARequestOrAWait) {
  // The website holds every request far longer than a stop may take.
  test::LoopbackServer server;
  test::ScriptedAnswer held = answer(200, "{}");
  held.delay = 30;
  server.set_default(held);
  auto site = std::make_shared<Site>("device-key", "1.2", server.url(""), "PC", "test", Site::CommandHandler{},
                                     Site::CodeHandler{});
  std::thread website([site] { site->run_start_and_poll(); });
  std::thread sender([site] { site->run_uploader(); });
  site->push_state(Json{{"n", 0}});
  ASSERT_TRUE(server.wait_for_requests(2, 10));

  auto begun = std::chrono::steady_clock::now();
  site->stop = true;
  site->wake_uploader();
  website.join();
  sender.join();
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  EXPECT_LT(took, 1.5);
}

}  // namespace
}  // namespace quarv
