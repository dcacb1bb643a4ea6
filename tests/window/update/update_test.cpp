/*
 * Runs the update check and the download against a server on this machine and looks at the three
 * things they leave behind: messages, requests and files. The fixture's check() and download()
 * call the thread functions directly, so when these return, everything they sent is waiting in the
 * channel. taken() empties it and compares the number of messages with the number of repaints. A
 * download writes to a ".part" file and renames it once the digest matches, which is why many
 * tests look for both names. The last test covers the removal of an old program file.
 */
#include "update/update.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "base/files.h"
#include "base/sha256.h"
#include "link/web.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quarv::main {
namespace {
namespace fs = std::filesystem;
using test::LoopbackServer;
using test::ScriptedAnswer;

// Counts repaints instead of drawing. The counter is atomic, so a job may ask from whatever thread
// it runs on.
struct CountingContext final : GuiContext {
  std::atomic<int> repaints{0};
  void request_repaint() override { ++repaints; }
};

// The bytes repeat after 251, a length that fits no power of two, so a piece that was lost,
// doubled or swapped changes the content. For example, byte 9 is 279 % 251 = 28.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = char(i * 31 % 251);
  return s;
}

// The digest as the text a manifest carries. The letters are lower case, which the test with an
// upper-case digest depends on.
std::string sha256_of(std::string_view bytes) {
  sha256::Digest digest;
  digest.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return *digest.finish();
}

// The updater of build 41 against a website on this machine, downloading
// into a folder of the test's own.
class UpdateThreads : public testing::Test {
 protected:
  // The default build 41 is one below the 42 that the manifests offer, so an offer counts as new
  // unless a test asks for another build.
  UpdatePlaces places(std::uint64_t build = 41) const { return {server.url(""), {build, "1.4.1"}, temp.path()}; }

  // What the thread sent, each message followed by one repaint.
  std::vector<GuiMessage> check(const UpdatePlaces& where) {
    auto [sender, receiver] = channel::make<GuiMessage>();
    // The job gets the sender and a share of gui; the test keeps its own share to count the
    // repaints afterwards.
    check_for_update(UpdateCheckJob{std::move(sender), gui}, where);
    return taken(receiver);
  }
  std::vector<GuiMessage> download(const Json& manifest, const UpdatePlaces& where) {
    auto [sender, receiver] = channel::make<GuiMessage>();
    // The manifest is copied into the job, so a test can use the same one for several downloads.
    download_update(UpdateDownloadJob{std::move(sender), manifest, gui}, where);
    return taken(receiver);
  }
  std::vector<GuiMessage> download(const Json& manifest) { return download(manifest, places()); }

  std::vector<GuiMessage> taken(channel::Receiver<GuiMessage>& receiver) {
    std::vector<GuiMessage> got;
    while (std::optional<GuiMessage> m = receiver.try_receive()) got.push_back(std::move(*m));
    // Reads the counter and sets it back to 0 in one step, so the next check or download in the
    // same test starts its count afresh.
    EXPECT_EQ(gui->repaints.exchange(0), int(got.size())) << "one repaint after each message";
    return got;
  }

  // The download's last message, which must be its only Downloaded or
  // DownloadFailed; the Progress fractions before it.
  static const GuiMessage& last(const std::vector<GuiMessage>& got, std::vector<float>* progress = nullptr) {
    EXPECT_FALSE(got.empty());
    // Written as i + 1 < size() because size() - 1 would wrap round to a huge number for an empty
    // list.
    for (std::size_t i = 0; i + 1 < got.size(); ++i) {
      EXPECT_TRUE(std::holds_alternative<gui::Progress>(got[i])) << "message " << i << " is " << got[i].index();
      if (progress && std::holds_alternative<gui::Progress>(got[i]))
        progress->push_back(std::get<gui::Progress>(got[i]).fraction);
    }
    // A reference into got, so the caller has to keep the vector in a variable for as long as it
    // uses the message.
    return got.back();
  }
  static std::string failure(const std::vector<GuiMessage>& got) {
    const GuiMessage& m = last(got);
    // A download that worked gives a text no error has, so a comparison fails with something
    // readable instead of an exception from std::get.
    return std::holds_alternative<gui::DownloadFailed>(m) ? std::get<gui::DownloadFailed>(m).error : "(no failure)";
  }

  LoopbackServer server;
  test::TempDir temp;
  std::shared_ptr<CountingContext> gui = std::make_shared<CountingContext>();
};

TEST_F(UpdateThreads, OnlyAHigherBuildIsOffered) {
  // "ab" is no real digest: the check passes the manifest on without judging it, and the digest
  // matters only in the download.
  const Json offer = {{"version", 42}, {"file", "QuarvSetup.exe"}, {"sha256", "ab"}};
  server.set_default("/windows.json", {200, {}, offer.dump()});
  auto got = check(places(41));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<gui::UpdateAvailable>(got[0]).manifest, offer) << "the manifest goes on whole";
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/windows.json");
  EXPECT_EQ(seen[0].header("User-Agent"), "Quarv (windows, 1.4.1)");

  EXPECT_TRUE(check(places(42)).empty()) << "the same build";
  EXPECT_TRUE(check(places(43)).empty()) << "an older build";
  // The count before the call is kept because the server has already answered three checks; build
  // 0 must add nothing to it.
  std::size_t asked = server.request_count();
  EXPECT_TRUE(check(places(0)).empty()) << "a build without a number";
  EXPECT_EQ(server.request_count(), asked) << "never asks";
}

// Whatever else comes, the check ends without a word.
TEST_F(UpdateThreads, AnythingButAManifestWithAHigherNumberSendsNothing) {
  // The bodies have a version that is text, a fraction, negative or absent, then an array, JSON
  // cut off, and a byte that isn't UTF-8. The 404 and the 302 carry a good manifest, so it is
  // their status that makes them count for nothing. The last answer breaks the connection.
  const ScriptedAnswer answers[] = {
      {200, {}, R"({"version": "42"})"},
      {200, {}, R"({"version": 42.5})"},
      {200, {}, R"({"version": -42})"},
      {200, {}, R"({"file": "QuarvSetup.exe"})"},
      {200, {}, R"([{"version": 42}])"},
      {200, {}, R"({"version": 42)"},
      {200, {}, "{\"version\": 42, \"name\": \"\xff\"}"},
      {404, {}, R"({"version": 42})"},
      {302, {{"Location", server.url("/elsewhere.json")}}, R"({"version": 42})"},
      ScriptedAnswer::dropped(),
  };
  for (const auto& answer : answers) {
    server.push(answer);
    EXPECT_TRUE(check(places()).empty()) << answer.status << " " << answer.body;
  }
  // One request for each answer: the redirect isn't followed, and a dropped connection isn't tried
  // again.
  EXPECT_EQ(server.request_count(), std::size(answers));
}

// The address is taken as QUARV_SITE gives it; the manifest and the
// installer come only over https, or plain http from this machine.
TEST_F(UpdateThreads, TheWebsiteAddressIsUsedAsItStandsAndOnlyWhenSecure) {
  auto env = [this](const char* name) -> std::optional<std::string> {
    // Compared as a string_view, since == on two char pointers would compare addresses and not
    // text.
    if (std::string_view(name) == "QUARV_SITE") return server.url("/");
    return std::nullopt;
  };
  UpdatePlaces where = places();
  where.site = update_site(env);
  EXPECT_TRUE(check(where).empty());
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  // The slash that ends the address stays and "/windows.json" is put after it, which makes two.
  EXPECT_EQ(seen[0].target, "//windows.json");
  EXPECT_EQ(update_site([](const char*) { return std::nullopt; }), web::DEFAULT_SITE);
  {
    // Here the address comes from the real environment. Nothing is requested from it; the test
    // just reads the places back.
    test::ScopedEnv site("QUARV_SITE", "http://127.0.0.1:1/");
    UpdatePlaces process = update_places();
    EXPECT_EQ(process.site, "http://127.0.0.1:1/");
    EXPECT_FALSE(process.temp_dir.empty());
  }

  // 0.0.0.0 reaches this machine's server on Linux, but is no loopback
  // address by name: nothing is asked of it.
  server.set_default({200, {}, R"({"version": 42, "file": "a.exe"})"});
  UpdatePlaces plain = places();
  plain.site = "http://0.0.0.0:" + std::to_string(server.port());
  EXPECT_TRUE(check(plain).empty());
  // The download refuses the address by itself and doesn't count on a check having come first.
  EXPECT_EQ(failure(download(Json{{"version", 42}}, plain)), NOT_HTTPS);
  // Still the one request from the start of the test. The default answer offers build 42, so a
  // check that did ask would also have sent a message.
  EXPECT_EQ(server.request_count(), 1u);
  // The address is refused before a partial file is made.
  EXPECT_TRUE(temp.files_in("").empty());
}

TEST_F(UpdateThreads, ADownloadWithTheManifestsDigestBecomesTheInstaller) {
  // Long enough to arrive in several pieces, so there is progress to look at.
  const std::string body = pattern(300000);
  server.push("/QuarvSetup.exe", {200, {}, body});
  temp.write("42-QuarvSetup.exe", "an older download");  // replaced
  std::vector<float> progress;
  auto got = download({{"version", 42}, {"file", "QuarvSetup.exe"}, {"sha256", sha256_of(body)}});
  const GuiMessage& done = last(got, &progress);
  ASSERT_TRUE(std::holds_alternative<gui::Downloaded>(done)) << failure(got);
  EXPECT_EQ(std::get<gui::Downloaded>(done).installer, temp.path() / "42-QuarvSetup.exe");
  // Compared inside EXPECT_TRUE so that a failure doesn't print 300000 bytes.
  EXPECT_TRUE(temp.read("42-QuarvSetup.exe") == body);
  EXPECT_FALSE(temp.exists("42-QuarvSetup.part"));

  // At least one message for each full piece. The fractions never go down, start above 0 because
  // the first is sent after something has arrived, and end at 1.
  ASSERT_GE(progress.size(), 300000 / http::PIECE_BYTES);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_GT(progress.front(), 0);
  EXPECT_FLOAT_EQ(progress.back(), 1);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/QuarvSetup.exe");
  EXPECT_EQ(seen[0].header("User-Agent"), "Quarv (windows, 1.4.1)");
}

// Only a plain file name is used, for the address and the installer's name
// alike; the partial file is that name with the extension "part".
TEST_F(UpdateThreads, TheInstallersNameComesOnlyFromAPlainFileName) {
  // A name with a slash, a backslash or a colon, a name of dots, empty text and a value that isn't
  // text all lead to the default name; the name isn't cut down to its last part. The partial name
  // swaps the last extension alone: "Quarv.Setup.msi" becomes "42-Quarv.Setup.part", and
  // "QuarvSetup" just gains ".part". A version that isn't a number is written as 0.
  struct Case {
    Json manifest;
    std::string target, partial;
  } cases[] = {
      {{{"version", 42}}, "/DrevanikSetup.exe", "42-DrevanikSetup.part"},
      {{{"version", 42}, {"file", 7}}, "/DrevanikSetup.exe", "42-DrevanikSetup.part"},
      {{{"version", 42}, {"file", "../QuarvSetup.exe"}}, "/DrevanikSetup.exe", "42-DrevanikSetup.part"},
      {{{"version", 42}, {"file", "dl/QuarvSetup.exe"}}, "/DrevanikSetup.exe", "42-DrevanikSetup.part"},
      {{{"version", 42}, {"file", "..\\QuarvSetup.exe"}}, "/DrevanikSetup.exe", "42-DrevanikSetup.part"},
      {{{"version", 42}, {"file", "C:QuarvSetup.exe"}}, "/DrevanikSetup.exe", "42-DrevanikSetup.part"},
      {{{"version", 42}, {"file", "QuarvSetup.exe:x"}}, "/DrevanikSetup.exe", "42-DrevanikSetup.part"},
      {{{"version", 42}, {"file", "."}}, "/DrevanikSetup.exe", "42-DrevanikSetup.part"},
      {{{"version", 42}, {"file", ".."}}, "/DrevanikSetup.exe", "42-DrevanikSetup.part"},
      {{{"version", 42}, {"file", ""}}, "/DrevanikSetup.exe", "42-DrevanikSetup.part"},
      {{{"version", 42}, {"file", "QuarvSetup"}}, "/QuarvSetup", "42-QuarvSetup.part"},
      {{{"version", 42}, {"file", "Quarv.Setup.msi"}}, "/Quarv.Setup.msi", "42-Quarv.Setup.part"},
      {{{"version", "42"}, {"file", "QuarvSetup.exe"}}, "/QuarvSetup.exe", "0-QuarvSetup.part"},
  };
  // Every address gets the same body, so the content can't show which name was asked for; the
  // request's target is checked for that.
  server.set_default({200, {}, "not the installer"});
  for (const Case& c : cases) {
    // A digest that never matches: the file stays partial, under its own name.
    Json manifest = c.manifest;
    manifest["sha256"] = std::string(64, '0');
    EXPECT_EQ(failure(download(manifest)), DIGEST_DIFFERS) << c.manifest.dump();
    EXPECT_EQ(server.requests().back().target, c.target) << c.manifest.dump();
    EXPECT_EQ(temp.read(c.partial), "not the installer") << c.manifest.dump();
    ASSERT_EQ(temp.files_in("").size(), 1u) << c.manifest.dump() << ": nothing else";
    // Leaves the folder empty for the next case, which counts the files in it.
    fs::remove(temp.path() / c.partial);
  }
}

// The fraction counts what came against what was announced, past 1 when
// more came; with nothing announced there is none.
TEST_F(UpdateThreads, ProgressIsTheReceivedShareOfTheAnnouncedLength) {
  const std::string body = pattern(150000);
  const Json manifest = {{"version", 42}, {"file", "QuarvSetup.exe"}, {"sha256", sha256_of(body)}};
  // 150000 bytes come in each case. Announced as 75000 they make 150000 / 75000 = 2; the length
  // "+150000" is read with its sign and makes 1. The download succeeds in all three, since the
  // digest decides and not the announced length.
  struct Case {
    ScriptedAnswer answer;
    float last_fraction;  // 0: no Progress at all
  } cases[] = {
      {ScriptedAnswer::in_chunks(body, {{"Content-Length", "75000"}}), 2},
      {ScriptedAnswer::in_chunks(body, {{"Content-Length", "+150000"}}), 1},
      {ScriptedAnswer::in_chunks(body), 0},
  };
  for (const Case& c : cases) {
    server.push(c.answer);
    std::vector<float> progress;
    auto got = download(manifest);
    EXPECT_TRUE(std::holds_alternative<gui::Downloaded>(last(got, &progress))) << failure(got);
    // Without an announced length there is nothing to divide by, so no Progress is sent at all,
    // not even a 0.
    EXPECT_EQ(progress.empty(), c.last_fraction == 0);
    if (!progress.empty()) {
      EXPECT_FLOAT_EQ(progress.back(), c.last_fraction);
    }
    EXPECT_TRUE(temp.read("42-QuarvSetup.exe") == body);
  }
}

TEST_F(UpdateThreads, ADigestOtherThanTheManifestsLowerCaseTextIsRefused) {
  const std::string body = pattern(1000);
  std::string upper = sha256_of(body);
  for (char& c : upper) c = char(std::toupper((unsigned char)c));
  // The right digest in upper case, none at all, the right one inside an array, and the digest of
  // other content. The null stands for a manifest without the key, which is left out below.
  const Json digests[] = {upper, nullptr, Json::array({sha256_of(body)}), sha256_of("another file")};
  for (const Json& digest : digests) {
    server.push({200, {}, body});
    Json manifest = {{"version", 42}, {"file", "QuarvSetup.exe"}};
    if (!digest.is_null()) manifest["sha256"] = digest;
    EXPECT_EQ(failure(download(manifest)), DIGEST_DIFFERS) << digest.dump();
    EXPECT_FALSE(temp.exists("42-QuarvSetup.exe")) << "nothing renamed";
    // The partial file of the pass before is still there when the next one starts. Equal content
    // shows that it is written anew and not added to.
    EXPECT_TRUE(temp.read("42-QuarvSetup.part") == body) << "the partial file stays";
  }
}

// The client's own text, once, after whatever progress came before.
TEST_F(UpdateThreads, AFailedRequestIsOneDownloadFailedWithTheClientsText) {
  // The digest fits the body "x" that the blocked download gets at the end, so that one can't fail
  // over its digest.
  const Json manifest = {{"version", 42}, {"file", "QuarvSetup.exe"}, {"sha256", sha256_of("x")}};
  const std::pair<ScriptedAnswer, std::string> answers[] = {
      {ScriptedAnswer::dropped(), "connection broken"},
      {ScriptedAnswer::cut_short(pattern(200000), 100000), "connection broken"},
      {{404, {}, "no such file"}, "the server answered 404"},
      {{500, {}, ""}, "the server answered 500"},
  };
  for (const auto& [answer, error] : answers) {
    server.push(answer);
    std::string text = failure(download(manifest));
    // Position 0 means the message begins with this text; more may follow, but not the server's
    // address.
    EXPECT_EQ(text.find(error), 0u) << text;
    EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
    EXPECT_FALSE(temp.exists("42-QuarvSetup.exe"));
  }

  // The file system's text when the partial file cannot be made.
  temp.write("42-Blocked.part/in-the-way", "");
  // The file written above makes "42-Blocked.part" a folder, so no file of that name can be
  // created. The server has a good answer ready, and the failure is the file system's.
  server.push({200, {}, "x"});
  Json blocked = manifest;
  blocked["file"] = "Blocked.exe";
  std::string text = failure(download(blocked));
  EXPECT_EQ(text.find("42-Blocked.part: cannot create ("), 0u) << text;
}

TEST(Update, TheOldProgramFileGoesAndNothingElse) {
  test::TempDir folder;
  fs::path program = folder.write("Quarv.exe", "new");
  folder.write("Quarv.old.exe", "old");
  // The old file's name comes from the program's own: "Quarv.exe" leads to "Quarv.old.exe" in the
  // same folder.
  delete_old_exe_beside(program);
  EXPECT_FALSE(folder.exists("Quarv.old.exe"));
  EXPECT_TRUE(folder.exists("Quarv.exe"));
  delete_old_exe_beside(program);  // gone already: nothing to say
  // Without a known program path there is no folder to look in, and the call does nothing.
  delete_old_exe_beside(std::nullopt);
  delete_old_exe();  // beside the test program, where there is none
}

}  // namespace
}  // namespace quarv::main
