#include "link/site.h"

#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "output/say.h"
#include "run/shared_state.h"
#include "support/loopback_server.h"
#include "support/recording_frontend.h"
#include "support/test_run.h"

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

TEST(SiteThreads, APushWakesTheUploader) {
  Link link;
  std::thread uploader([&link] {
    std::unique_lock lock(link.site.pending_lock);
    link.site.wake.wait(lock, [&] { return link.site.pending.state.has_value(); });
  });
  link.site.push_state(Json::object());
  uploader.join();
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

}  // namespace
}  // namespace quarv
