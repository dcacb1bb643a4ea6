#include "base/util.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace quarv {
namespace {

TEST(UtilThreads, AStartedThreadCarriesItsName) {
  // The longest name a thread of ours has fits the 15 bytes Linux keeps.
  for (const char* name : {"website-send", "debug channel"}) {
    auto seen = std::make_shared<std::promise<std::string>>();
    util::start_thread("a test thread", [seen] { seen->set_value(util::thread_name()); }, name);
    EXPECT_EQ(seen->get_future().get(), name);
  }
}

TEST(Util, TitleCase) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},          {"ice-cream", "Ice-Cream"}, {"o'NEIL", "O'Neil"}, {"x2y", "X2Y"},
      {"?", "?"},        {"ÉCLAIR", "Éclair"},      {"ß", "SS"},          {"straße", "Straße"},
      {"two  words", "Two  Words"},
  };
  for (const auto& c : cases) EXPECT_EQ(util::title_case(c.in), c.out) << c.in;
}

TEST(Util, RandomHexHasTwoDigitsPerByte) {
  for (std::size_t n : {0u, 2u, 16u}) {
    std::string hex = util::random_hex(n);
    EXPECT_EQ(hex.size(), 2 * n);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
  }
}

// Run on each platform's build: getrandom, or BCryptGenRandom under Windows.
TEST(Util, RandomBytesComeFromTheSystemAndSaySo) {
  auto a = util::random_bytes(32), b = util::random_bytes(32);
  EXPECT_TRUE(a.from_system);
  EXPECT_TRUE(b.from_system);
  EXPECT_EQ(a.bytes.size(), 32u);
  EXPECT_NE(a.bytes, b.bytes);
}

TEST(Util, ClockBytesFollowTheFallbackFormula) {
  unsigned __int128 nanos = (static_cast<unsigned __int128>(0x1122334455667788ull) << 64) | 0x99aabbccddeeff01ull;
  auto b = util::clock_bytes(18, nanos);
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(b[1], 0xff ^ 151);
  EXPECT_EQ(b[2], 0xee ^ 46);
  EXPECT_EQ(b[15], 0x11 ^ ((151 * 15) % 256));
  EXPECT_EQ(b[16], 0x01 ^ 112);
  EXPECT_EQ(b[17], 0xff ^ ((151 * 17) % 256));
}

TEST(Util, LoadJsonObjectFoldsEveryFailureIntoAnEmptyObject) {
  test::TempDir dir;
  struct Case {
    const char* name;
    const char* content;
  } cases[] = {{"empty.json", ""},
               {"array.json", "[1, 2]"},
               {"syntax.json", "{\"a\": }"},
               {"latin1.json", "{\"a\": \"\xe9\"}"},
               {"string.json", "\"text\""}};
  for (const auto& c : cases) {
    dir.write(c.name, c.content);
    EXPECT_EQ(util::load_json_object(dir.path() / c.name), Json::object()) << c.name;
  }
  EXPECT_EQ(util::load_json_object(dir.path() / "missing.json"), Json::object());
  std::filesystem::create_directory(dir.path() / "folder.json");
  EXPECT_EQ(util::load_json_object(dir.path() / "folder.json"), Json::object());

  dir.write("ok.json", R"({"z": 1, "a": {"b": 2}})");
  Json j = util::load_json_object(dir.path() / "ok.json");
  EXPECT_EQ(json::compact(j), R"({"z":1,"a":{"b":2}})");
}

TEST(Util, NowSecondsStartsAMillionSecondsIn) {
  test::VirtualClock clock;
  EXPECT_DOUBLE_EQ(util::now_seconds(), 1'000'000.0);
  util::sleep_seconds(45);
  EXPECT_DOUBLE_EQ(util::now_seconds(), 1'000'045.0);
  double remembered = 0;
  EXPECT_GT(util::now_seconds() - remembered, 1'000'000.0);
}

TEST(Util, EnvTextIsValidUtf8OrNone) {
  {
    test::ScopedEnv env("QUARV_TEST_VALUE", "caf\u00e9");
    EXPECT_EQ(util::env_text("QUARV_TEST_VALUE"), "caf\u00e9");
  }
  {
    test::ScopedEnv env("QUARV_TEST_VALUE", "caf\xe9");  // Latin-1, not UTF-8
    EXPECT_EQ(util::env_text("QUARV_TEST_VALUE"), std::nullopt);
  }
  EXPECT_EQ(util::env_text("QUARV_TEST_VALUE"), std::nullopt);
}

TEST(Util, WallClockTexts) {
  EXPECT_GT(util::unix_millis(), 1'600'000'000'000u);
  std::string stamp = util::local_time_text("%Y%m%d-%H%M%S-");
  ASSERT_EQ(stamp.size(), 16u);
  EXPECT_EQ(stamp.find_first_not_of("0123456789-"), std::string::npos) << stamp;
  EXPECT_EQ(stamp[8], '-');
}

}  // namespace
}  // namespace quarv
