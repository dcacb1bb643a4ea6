#include "base/re.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quarv {
namespace {

TEST(Regex, FindMatchAndUnicodeClasses) {
  struct Case {
    const char* pattern;
    const char* text;
    bool found;
    bool whole;
  } cases[] = {
      {"Lv\\d+", "Pikachu Lv12", true, false},
      {"Lv\\d+", "Lv12", true, true},
      {"Lv\\d+", "Lv", false, false},
      {"\\d", "Lv\u0663", true, false},            // Arabic-Indic digit three
      {"^\\w+$", "Flab\u00e9b\u00e9", true, true},  // accented letters are word characters
      {"\\bcat\\b", "\u00e9cat", false, false},    // é is a word character, so no boundary
      {"(?i)FAILED", "it failed", true, false},
      {"FAILED", "it failed", false, false},
      {"(?i)stra\u00dfe", "STRA\u00dfE", true, true},
      {"\\s", "a\u00a0b", true, false},  // no-break space
      // $ is the end of the text, not also the place before a last line feed.
      {"Lv\\d+$", "Lv12\n", false, false},
      {"^Lv\\d+$", "Lv12", true, true},
  };
  for (const auto& c : cases) {
    Regex re(c.pattern);
    EXPECT_EQ(re.find(c.text), c.found) << c.pattern << " in " << c.text;
    EXPECT_EQ(re.match(c.text), c.whole) << c.pattern << " on " << c.text;
  }
}

TEST(Regex, InvalidUtf8TextIsSearchedNotRejected) {
  Regex re("Lv(\\d+)");
  std::string text = "\xff\xfe Lv7 \xc3";
  EXPECT_TRUE(re.find(text));
  auto c = re.captures(text);
  ASSERT_TRUE(c);
  EXPECT_EQ((*c)[1], "7");
}

TEST(Regex, CapturesGiveGroupsAndPositions) {
  Regex re("(\\w+) Lv(\\d+)(?: \\((\\w+)\\))?");
  auto c = re.captures("wild Pikachu Lv12 appeared");
  ASSERT_TRUE(c);
  ASSERT_EQ(c->size(), 4u);
  EXPECT_EQ((*c)[0], "Pikachu Lv12");
  EXPECT_EQ((*c)[1], "Pikachu");
  EXPECT_EQ((*c)[2], "12");
  EXPECT_EQ(c->position(2), 15u);
  EXPECT_FALSE(c->has(3));
  EXPECT_EQ((*c)[3], "");
  EXPECT_FALSE(c->has(9));
  EXPECT_FALSE(re.captures("nothing here"));
}

TEST(Regex, AllCapturesGoLeftToRightWithoutOverlap) {
  std::vector<Captures> all = Regex("(\\d+)/(\\d+)").all_captures("7/10 12/15 3/4/5");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0][1], "7");
  EXPECT_EQ(all[1][2], "15");
  EXPECT_EQ(all[1].position(1), 5u);
  EXPECT_EQ(all[2][0], "3/4");  // its 4 is taken, so "4/5" is no match
  EXPECT_EQ(Regex("x*").all_captures("\u00e9b").size(), 3u);  // empty matches move on
  EXPECT_TRUE(Regex("z").all_captures("none").empty());
}

TEST(Regex, ReplaceAllIsLiteralAndSurvivesEmptyMatches) {
  EXPECT_EQ(Regex("a+").replace_all("baaac aa", "$1\\"), "b$1\\c $1\\");
  EXPECT_EQ(Regex("x*").replace_all("\u00e9b", "-"), "-\u00e9-b-");
  EXPECT_EQ(Regex("z").replace_all("none", "-"), "none");
  EXPECT_EQ(Regex("z").replace_all("", "-"), "");
}

TEST(RegexThreads, ThreadsRacingTheFirstUseShareOneCompile) {
  Regex shared("(?i)b+");
  std::atomic<int> found{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 100; ++k) found += shared.find("aBbc") && !shared.find("ac");
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(found, 800);
}

TEST(RegexDeathTest, APatternThatDoesNotCompileIsAFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Regex("(unclosed").find("x"), "pattern \\(unclosed does not compile");
}

}  // namespace
}  // namespace quarv
