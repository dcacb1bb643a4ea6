#include "output/out.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/files.h"
#include "base/http.h"
#include "base/re.h"
#include "base/unicode.h"
#include "image/picture.h"
#include "support/loopback_server.h"
#include "support/re_matcher.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace quarv {

struct OutTestAccess {
  static Out::QueueLock hold_queue(Out& out) { return out.lock_queue(); }
};

namespace {
namespace fs = std::filesystem;

std::shared_ptr<Out> make_out(std::string token = "secret-token", std::string base = "https://example.test") {
  return std::make_shared<Out>("ab12", "Linux · dev", std::move(base), std::move(token));
}

TEST(Out, LogLineKindsAndTheBattleMarker) {
  struct Case {
    const char* text;
    const char* kind;
  } cases[] = {
      {"  catching Pikachu Lv12", "line"},
      {"  the bag could not open", "problem"},
      {"  errors: 2", "problem"},
      {"  window CRASHED", "problem"},
      {"  screenshot: debug/x.png", "problem"},
      {"  turn 2: over. The battle said: it failed / it's stuck", "line"},
      {"  turn 2: gave up. The battle said: ok", "problem"},
      {"  turn 2: over. the battle said: it failed", "problem"},  // the marker is matched exactly
  };
  for (const auto& c : cases) {
    auto out = make_out();
    out->log_line(c.text);
    auto q = out->queued();
    ASSERT_EQ(q.size(), 1u) << c.text;
    EXPECT_EQ(q[0][1], c.kind) << c.text;
    EXPECT_EQ(q[0][2], c.text);
  }
}

TEST(Out, EntriesHoldTimeKindAndText) {
  auto out = make_out();
  out->queue_entry("detail", "box: Pikachu");
  auto q = out->queued();
  ASSERT_EQ(q.size(), 1u);
  ASSERT_TRUE(q[0].is_array());
  ASSERT_EQ(q[0].size(), 3u);
  EXPECT_TRUE(q[0][0].is_number_unsigned());
  EXPECT_GT(q[0][0].get<std::uint64_t>(), 1'600'000'000'000u);
  EXPECT_EQ(q[0][1], "detail");
}

TEST(Out, WebhookAddressesNeverReachTheLog) {
  const char* addresses[] = {
      "https://discord.com/api/webhooks/123/abc-DEF_9",
      "https://discord.com/api/v10/webhooks/123/abc",
      "HTTP://PTB.Discord.com/api/webhooks/1/x",
      "https://canary.discordapp.com/api/v9/webhooks/1/x",
      "http://discordapp.com/api/webhooks/",
  };
  for (const char* address : addresses) {
    std::string text = std::string("posting to ") + address + " now";
    EXPECT_EQ(out::hide_webhooks(text), "posting to [webhook] now") << address;
    auto out = make_out();
    out->log_line(text);
    EXPECT_EQ(out->queued().at(0)[2], "posting to [webhook] now");
  }
  EXPECT_EQ(out::hide_webhooks("https://example.com/api/webhooks/1"), "https://example.com/api/webhooks/1");
}

TEST(Out, TextsAreCutByCharactersAfterHidingWebhooks) {
  auto out = make_out();
  out->queue_entry("line", std::string(2500, 'x'));
  std::string hook = "https://discord.com/api/webhooks/" + std::string(3000, '1');
  out->queue_entry("line", std::string(1990, 'y') + hook);
  out->queue_entry("line", std::string(2500, '\xc3'));  // every byte a broken character
  std::string accents;
  for (int i = 0; i < 2100; ++i) accents += "\u00e9";
  out->queue_entry("line", accents);
  auto q = out->queued();
  EXPECT_EQ(q[0][2].get<std::string>(), std::string(2000, 'x'));
  EXPECT_EQ(q[1][2].get<std::string>(), std::string(1990, 'y') + "[webhook]");
  EXPECT_EQ(q[2][2].get<std::string>().size(), 2000u);
  EXPECT_EQ(unicode::char_count(q[3][2].get<std::string>()), 2000u);
}

TEST(Out, TheQueueKeepsTheNewestFiveThousand) {
  auto out = make_out();
  for (int i = 0; i < 5001; ++i) out->queue_entry("line", std::to_string(i));
  auto q = out->queued();
  ASSERT_EQ(q.size(), Out::QUEUE_CAP);
  EXPECT_EQ(q.front()[2], "1");
  EXPECT_EQ(q.back()[2], "5000");
}

TEST(Out, NoTokenOrAnInsecureSiteTurnsTheLogOff) {
  struct Case {
    const char* token;
    const char* base;
    bool on;
  } cases[] = {
      {"", "https://example.test", false},
      {"t", "https://example.test", true},
      {"t", "http://127.0.0.1:8080", true},
      {"t", "http://example.test", false},
  };
  for (const auto& c : cases) {
    auto out = make_out(c.token, c.base);
    EXPECT_EQ(out->is_on(), c.on) << c.base;
    out->log_line("hello");
    out->queue_entry("note", "hi");
    EXPECT_EQ(out->queued().size(), c.on ? 2u : 0u) << c.base;
  }
}

// --- saved pictures

const std::vector<std::uint8_t> PNG_BYTES = {0x89, 'P', 'N', 'G', 0, 1, 2};

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(files::utf8(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SaveFile, WritesATimeStampedPngIntoTheFolder) {
  test::TempDir dir;
  auto r = out::save_file(dir.path(), PNG_BYTES, "finds", "shiny Pikachu");
  ASSERT_TRUE(r) << r.reason;
  EXPECT_EQ(r.where(), r.path);
  fs::path p = files::path(r.path);
  EXPECT_EQ(p.parent_path(), dir.path() / "finds");
  EXPECT_TRUE(Regex("\\d{8}-\\d{6}-shiny Pikachu\\.png").match(files::utf8(p.filename()))) << r.path;
  std::ifstream in(p, std::ios::binary);
  std::vector<std::uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, PNG_BYTES);

  auto twice = out::save_file(dir.path(), PNG_BYTES, "finds", "x.png");
  ASSERT_TRUE(twice);
  EXPECT_TRUE(twice.path.ends_with("-x.png.png")) << twice.path;
}

TEST(SaveFile, ANameTakenWithinTheSecondGetsANumberAndKeepsTheFirst) {
  test::TempDir dir;
  // Four within one second, in a folder of their own: should a second pass
  // between them, the four are made again.
  auto stamp = [](const std::string& p) { return files::utf8(files::path(p).filename()).substr(0, 15); };
  std::vector<std::string> paths;
  for (int tries = 0; tries < 5 && (paths.empty() || stamp(paths.front()) != stamp(paths.back())); ++tries) {
    paths.clear();
    fs::path data = dir.path() / std::to_string(tries);
    for (int i = 0; i < 4; ++i) paths.push_back(out::save_file(data, PNG_BYTES, "finds", "Entei").path);
  }
  std::string first = paths.front().substr(0, paths.front().size() - 4);
  EXPECT_TRUE(first.ends_with("-Entei")) << paths.front();
  EXPECT_EQ(paths, (std::vector<std::string>{first + ".png", first + "-2.png", first + "-3.png", first + "-4.png"}));
  for (const std::string& p : paths) EXPECT_TRUE(fs::exists(files::path(p))) << p;
}

TEST(SaveFile, OnlyDebugIsPrunedToItsNewestThirty) {
  test::TempDir dir;
  for (const char* folder : {"debug", "finds"})
    for (int i = 10; i < 40; ++i) dir.write(std::string(folder) + "/20000101-0000" + std::to_string(i) + "-old.png", "x");
  ASSERT_TRUE(out::save_file(dir.path(), PNG_BYTES, "debug", "trouble"));
  ASSERT_TRUE(out::save_file(dir.path(), PNG_BYTES, "finds", "found"));

  auto debug = names_in(dir.path() / "debug");
  ASSERT_EQ(debug.size(), 30u);
  EXPECT_EQ(debug.front(), "20000101-000011-old.png");
  EXPECT_TRUE(debug.back().ends_with("-trouble.png"));
  EXPECT_EQ(names_in(dir.path() / "finds").size(), 31u);
}

#ifdef _WIN32
TEST(SaveFile, PruningSkipsANameWithoutAUtf8FormAndGoesOn) {
  test::TempDir dir;
  for (int i = 10; i < 40; ++i) dir.write("debug/20000101-0000" + std::to_string(i) + "-old.png", "x");
  // A lone surrogate: Windows allows it in a name, UTF-8 has no form for it.
  fs::path odd = dir.path() / "debug" / std::wstring(L"20000101-000000-\xD800.png");
  std::ofstream(odd) << "x";
  if (!fs::exists(odd)) GTEST_SKIP() << "this file system keeps no such name";
  ASSERT_TRUE(out::save_file(dir.path(), PNG_BYTES, "debug", "trouble"));
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir.path() / "debug")) entries += e.path() != odd;
  EXPECT_EQ(entries, 30u);
  EXPECT_TRUE(fs::exists(odd));
  EXPECT_FALSE(fs::exists(dir.path() / "debug" / "20000101-000010-old.png"));
}
#endif

TEST(SaveFile, NoPictureMakesNoFile) {
  test::TempDir dir;
  auto r = out::save_file(dir.path(), {}, "debug", "trouble");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.path, "");
  EXPECT_EQ(r.where(), "not saved (there is no picture to save)");
  EXPECT_TRUE(!fs::exists(dir.path() / "debug") || names_in(dir.path() / "debug").empty());
}

TEST(SaveFile, AFailedWriteTellsWhereItWasToGoAndWhyButItsLineNamesNoPath) {
  test::TempDir dir;
  dir.write("debug", "a file where the folder should be");
  auto r = out::save_file(dir.path(), PNG_BYTES, "debug", "trouble");
  ASSERT_FALSE(r);
  EXPECT_EQ(files::path(r.path).parent_path(), dir.path() / "debug");
  EXPECT_FALSE(r.reason.empty());
  EXPECT_EQ(r.where(), "not saved (" + r.reason + ")");
  EXPECT_EQ(r.where().find("trouble"), std::string::npos) << r.where();
  EXPECT_EQ(r.where().find(files::utf8(dir.path())), std::string::npos) << r.where();
}


// --- requests to the website

std::string base_of(const test::LoopbackServer& server) {
  std::string url = server.url("/");
  url.pop_back();
  return url;
}

Json body_of(const test::RecordedRequest& r) { return Json::parse(r.body); }

// The headers we set: everything but those the HTTP client adds itself (libcurl
// sends Accept: */* of its own).
std::vector<std::pair<std::string, std::string>> our_headers(const test::RecordedRequest& r) {
  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto& [name, value] : r.headers) {
    std::string lower = unicode::to_lower(name);
    if (lower != "host" && lower != "content-length" && lower != "accept") ours.emplace_back(lower, value);
  }
  std::sort(ours.begin(), ours.end());
  return ours;
}

TEST(OutSend, FlushSendsBatchesOfFiveHundredInOrderWithTheTwoHeaders) {
  test::LoopbackServer server;
  auto out = make_out("secret-token", base_of(server));
  out->flush();
  EXPECT_EQ(server.request_count(), 0u);
  for (int i = 0; i < 1200; ++i) out->queue_entry("line", std::to_string(i));
  for (int i = 0; i < 4; ++i) out->flush();

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  int next = 0;
  for (std::size_t k = 0; k < requests.size(); ++k) {
    const auto& r = requests[k];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/device/log");
    EXPECT_EQ(our_headers(r), (std::vector<std::pair<std::string, std::string>>{
                                  {"authorization", "Bearer secret-token"}, {"content-type", "application/json"}}));
    Json body = body_of(r);
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"run", "who", "lines"}));
    EXPECT_EQ(body["run"], "ab12");
    EXPECT_EQ(body["who"], "Linux · dev");
    EXPECT_EQ(body["lines"].size(), k < 2 ? 500u : 200u);
    for (const Json& entry : body["lines"]) EXPECT_EQ(entry[2], std::to_string(next++));
  }
  EXPECT_TRUE(out->queued().empty());
}

TEST(OutSend, StatusesDecideWhetherABatchIsTriedAgain) {
  struct Case {
    int status;
    bool kept;
  } cases[] = {{200, false}, {204, false}, {400, false}, {404, false}, {401, true},
               {429, true},  {500, true},  {503, true}};
  test::LoopbackServer server;
  for (const auto& c : cases) {
    auto out = make_out("secret-token", base_of(server));
    out->queue_entry("line", "a");
    out->queue_entry("line", "b");
    test::ScriptedAnswer answer;
    answer.status = c.status;
    server.push(answer);
    out->flush();
    EXPECT_EQ(out->queued().size(), c.kept ? 2u : 0u) << c.status;
  }
  // A dropped connection, and an answer too long to be the website's, which
  // is not read to its end.
  test::ScriptedAnswer too_long;
  too_long.body = std::string(http::ANSWER_CAP + 1, 'x');
  for (const test::ScriptedAnswer& answer : {test::ScriptedAnswer::dropped(), too_long}) {
    auto out = make_out("secret-token", base_of(server));
    out->queue_entry("line", "a");
    server.push(answer);
    out->flush();
    EXPECT_EQ(out->queued().size(), 1u) << answer.body.size();
  }
}

TEST(OutSendThreads, AFailedBatchGoesBackInFrontAndTheNewestBeyondTheCapGo) {
  test::LoopbackServer server;
  test::ScriptedAnswer slow;
  slow.status = 503;
  slow.delay = 0.3;
  server.push(slow);
  auto out = make_out("secret-token", base_of(server));
  for (int i = 0; i < 500; ++i) out->queue_entry("line", "old " + std::to_string(i));
  std::thread flushing([&] { out->flush(); });
  ASSERT_TRUE(server.wait_for_requests(1, 10));
  for (int i = 0; i < 4800; ++i) out->queue_entry("line", "new " + std::to_string(i));
  flushing.join();

  auto q = out->queued();
  ASSERT_EQ(q.size(), Out::QUEUE_CAP);
  EXPECT_EQ(q[0][2], "old 0");
  EXPECT_EQ(q[499][2], "old 499");
  EXPECT_EQ(q[500][2], "new 0");
  EXPECT_EQ(q.back()[2], "new 4499");
}

TEST(OutSend, NoTokenSendsNothing) {
  test::LoopbackServer server;
  auto out = make_out("", base_of(server));
  out->queue_entry("line", "a");
  out->flush();
  out->note("a note");
  EXPECT_TRUE(out->post_json("/api/device/log", Json::object()));
  out->post_log_shot(1, "caption", std::vector<std::uint8_t>{1, 2, 3});
  out->send_log_shot("caption", Frame(4, 4), true);
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(OutSend, APlainHttpSiteElsewhereGetsNoToken) {
  // 0.0.0.0 reaches this machine's server too, but is not a loopback address:
  // plain http to it must not carry the key.
  test::LoopbackServer server;
  auto out = make_out("secret-token", fmt::format("http://0.0.0.0:{}", server.port()));
  EXPECT_FALSE(out->is_on());
  out->queue_entry("line", "a");
  out->flush();
  out->post_log_shot(1, "caption", std::vector<std::uint8_t>{1});
  EXPECT_TRUE(out->queued().empty());
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(OutSend, ALogShotIsTriedThreeTimesWithWaitsOnTheRunClock) {
  test::VirtualClock clock;
  test::LoopbackServer server;
  test::ScriptedAnswer failing;
  failing.status = 500;
  server.set_default(failing);
  auto out = make_out("secret-token", base_of(server));
  std::vector<std::uint8_t> jpeg = {0xff, 0xd8, 0xff, 0x00, 0x10};
  std::string caption = "found at https://discord.com/api/v10/webhooks/1/abc " + std::string(400, 'c');
  out->post_log_shot(1234, caption, jpeg);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_DOUBLE_EQ(clock.slept(), 15.0);
  Json body = body_of(requests[0]);
  EXPECT_EQ(requests[0].target, "/api/device/log/shot");
  std::vector<std::string> keys;
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"run", "who", "at", "caption", "jpg"}));
  EXPECT_EQ(body["at"], 1234);
  std::string sent = body["caption"];
  EXPECT_EQ(unicode::char_count(sent), Out::CAPTION_CAP);
  EXPECT_TRUE(sent.starts_with("found at [webhook] ccc")) << sent;
  EXPECT_EQ(body["jpg"], base64::encode(jpeg));

  // A 4xx other than 401 and 429 is final.
  test::ScriptedAnswer gone;
  gone.status = 410;
  server.set_default(gone);
  out->post_log_shot(1, "x", jpeg);
  EXPECT_EQ(server.request_count(), 4u);
  EXPECT_DOUBLE_EQ(clock.slept(), 15.0);
}

TEST(OutSend, WebhookAddressesNeverReachTheServer) {
  test::LoopbackServer server;
  auto out = make_out("secret-token", base_of(server));
  out->log_line("posting to https://discord.com/api/webhooks/1/secret-part");
  out->queue_entry("note", "HTTPS://discordapp.com/api/v10/webhooks/2/secret-part");
  out->flush();
  out->post_log_shot(1, "see https://ptb.discord.com/api/webhooks/3/secret-part", std::vector<std::uint8_t>{1});
  ASSERT_EQ(server.request_count(), 2u);
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.body.find("secret-part"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("[webhook]"), std::string::npos) << r.body;
  }
}

TEST(OutSend, ANoteFlushesAtOnceAndSendsItsPicture) {
  test::TempDir dir;
  Frame frame(6, 4, 200);
  auto png = picture::encode_png(frame);
  dir.write("shot.png", std::string(png.begin(), png.end()));
  test::LoopbackServer server;
  auto out = make_out("secret-token", base_of(server));
  out->queue_entry("line", "before");
  out->note("debug run: all good", dir.path() / "shot.png");
  out->note("no picture here", dir.path() / "missing.png");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(body_of(requests[0])["lines"][0][2], "before");
  EXPECT_EQ(body_of(requests[0])["lines"][1][1], "note");
  Json shot = body_of(requests[1]);
  EXPECT_EQ(requests[1].target, "/api/device/log/shot");
  EXPECT_EQ(shot["caption"], "debug run: all good");
  auto jpeg = base64::decode(shot["jpg"].get<std::string>());
  ASSERT_TRUE(jpeg);
  auto back = picture::decode(*jpeg);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 6u);
  EXPECT_EQ(requests[2].target, "/api/device/log");
}

// Waits (real time) until only the test holds the Out: its picture threads are done.
bool threads_done(const std::shared_ptr<Out>& out) {
  for (int i = 0; i < 1000 && out.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return out.use_count() == 1;
}

TEST(OutSendThreads, LogShotsAreGatedCountedAndScaledDown) {
  test::LoopbackServer server;
  auto out = make_out("secret-token", base_of(server));
  Frame wide(2000, 100, 90);
  out->send_log_shot("unforced without debug shots", wide, false);
  EXPECT_EQ(out->shot_count, 0u);
  out->send_log_shot("forced", wide, true);
  ASSERT_TRUE(server.wait_for_requests(1, 20));
  ASSERT_TRUE(threads_done(out));
  auto jpeg = base64::decode(body_of(server.requests()[0])["jpg"].get<std::string>());
  ASSERT_TRUE(jpeg);
  auto back = picture::decode(*jpeg);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 1280u);
  EXPECT_EQ(back->height, 64u);

  out->debug_shots = true;
  for (int i = 0; i < 30; ++i) out->send_log_shot("shot " + std::to_string(i), Frame(8, 8), false);
  ASSERT_TRUE(threads_done(out));
  EXPECT_EQ(out->shot_count, 31u);
  EXPECT_EQ(server.request_count(), 25u);
  out->unlimited_shots = true;
  out->send_log_shot("beyond the limit", Frame(8, 8), false);
  ASSERT_TRUE(server.wait_for_requests(26, 20));
  ASSERT_TRUE(threads_done(out));
}

TEST(OutSendThreads, TheFlushThreadEndsOnceTheOutIsGone) {
  test::VirtualClock clock;
  test::LoopbackServer server;
  auto out = make_out("secret-token", base_of(server));
  out->queue_entry("line", "sent by the debug channel");
  std::thread channel(out::flush_thread_main, std::weak_ptr<Out>(out));
  ASSERT_TRUE(server.wait_for_requests(1, 20));
  EXPECT_EQ(body_of(server.requests()[0])["lines"][0][2], "sent by the debug channel");
  out.reset();
  channel.join();
  EXPECT_GE(clock.slept(), 4.0);
}

TEST(OutSendThreads, ANoteThreadSendsItsNote) {
  test::LoopbackServer server;
  auto out = make_out("secret-token", base_of(server));
  std::thread(out::note_thread_main, std::string("build changed"), out).join();
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(body_of(server.requests()[0])["lines"][0][2], "build changed");
  EXPECT_EQ(out.use_count(), 1);
}

// --- the fault hook

TEST(OutFault, TheHookSendsTheCrashAsANoteAndCallsTheOneBefore) {
  test::LoopbackServer server;
  auto out = make_out("secret-token", base_of(server));
  std::vector<std::string> before;
  FaultHook previous = [&](const FaultInfo& info) { before.push_back(info.describe()); };
  out::panic_hook(out, previous, FaultInfo{"index out of range", "core/src/px.cpp", 42});
  out::panic_hook(out, previous, FaultInfo{"", "x.cpp", 7});
  out::panic_hook(out, previous, FaultInfo{std::string(1800, 'm'), "y.cpp", 1});
  std::weak_ptr<Out> gone;
  out::panic_hook(gone, previous, FaultInfo{"after the run", "z.cpp", 2});

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(body_of(requests[0])["lines"][0], (Json::array({body_of(requests[0])["lines"][0][0], "note",
                                                             "crashed: index out of range at core/src/px.cpp:42"})));
  EXPECT_EQ(body_of(requests[1])["lines"][0][2], "crashed:  at x.cpp:7");
  EXPECT_EQ(body_of(requests[2])["lines"][0][2], "crashed: " + std::string(1700, 'm') + " at y.cpp:1");
  EXPECT_EQ(before.size(), 4u);
}

class OutFaultDeathTest : public ::testing::Test {
 protected:
  // Each death test runs in a fresh process of its own, with its own server.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Installed first, so it runs last: tells on standard error what the server got.
void report_requests_hook(const test::LoopbackServer& server) {
  set_fault_hook([&server](const FaultInfo&) {
    std::string report = fmt::format("server got {}:", server.request_count());
    for (const auto& r : server.requests()) {
      Json body = body_of(r);
      for (const Json& entry : body["lines"])
        report += fmt::format(" [{}] {}", body["run"].get<std::string>(), entry[2].get<std::string>());
    }
    std::fputs((report + "\n").c_str(), stderr);
  });
}

TEST_F(OutFaultDeathTest, AFaultReachesTheHookOfEveryRun) {
  test::LoopbackServer server;
  EXPECT_DEATH(
      {
        report_requests_hook(server);
        auto first = std::make_shared<Out>("aaaa", "who", base_of(server), "token");
        auto second = std::make_shared<Out>("bbbb", "who", base_of(server), "token");
        out::install_panic_hook(first);
        out::install_panic_hook(second);
        fault("boom");
      },
      test::ContainsRe(
          "server got 2: \\[bbbb\\] crashed: boom at .*out_test\\.cpp:[0-9]+ \\[aaaa\\] crashed: boom at "));
}

TEST_F(OutFaultDeathTest, AFaultWhileTheQueueIsLockedStillEndsTheProcess) {
  test::LoopbackServer server;
  EXPECT_DEATH(
      {
        report_requests_hook(server);
        auto out = std::make_shared<Out>("aaaa", "who", base_of(server), "token");
        out->queue_entry("line", "waiting");
        out::install_panic_hook(out);
        auto held = OutTestAccess::hold_queue(*out);
        fault("boom while holding the queue");
      },
      "server got 0:");
}

TEST_F(OutFaultDeathTest, TheFaultPathNeverReadsTheQueueWithoutItsLock) {
  EXPECT_DEATH(
      {
        auto out = make_out();
        out->queue_entry("line", "waiting");
        set_fault_hook([out](const FaultInfo&) {
          std::fputs(fmt::format("queued {}\n", out->queued().size()).c_str(), stderr);
        });
        auto held = OutTestAccess::hold_queue(*out);
        fault("boom while holding the queue");
      },
      "queued 0");
}

}  // namespace
}  // namespace quarv
