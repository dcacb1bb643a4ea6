/*
 * Checks how text given to Say is cut at line feeds and passed on to a frontend, to the website
 * log's queue and to a short list of recent lines, and how the console frontend writes to standard
 * output. The Say tests build a fresh Printer, print through it and then compare what arrived at
 * these three places. Two tests print from two threads at once and look for lines that were torn
 * or lost.
 */
#include "output/say.h"

#include <thread>

#include <gtest/gtest.h>

#include "link/web.h"
#include "output/console.h"
#include "output/out.h"
#include "support/recording_frontend.h"

namespace quarv {
namespace {

// The texts of the website log's entries.
std::vector<std::string> logged(const Out& out) {
  // An entry is an array: index 1 holds its kind, such as "line" or "problem", and index 2 its
  // text.
  std::vector<std::string> texts;
  for (const Json& e : out.queued()) texts.push_back(e[2].get<std::string>());
  return texts;
}

// Holds one Say with both of its outputs, so that a test can print and then look at what the
// frontend and the log received.
struct Printer {
  std::shared_ptr<test::RecordingFrontend> frontend = std::make_shared<test::RecordingFrontend>();
  std::shared_ptr<Out> out = std::make_shared<Out>("ab12", "test", "https://example.test", "token");
  // Members are initialised in the order they are declared, so this one has to stay below frontend
  // and out, which it takes.
  Say say{frontend, out};
};

using Lines = std::vector<std::string>;

// Only the line feed splits: "a\r\nb" becomes "a\r" and "b", with the carriage return kept.
// "word\n" gives "word" and an empty piece; the frontend shows both, but the empty one goes
// neither to the recent lines nor to the log. Blankness decides only whether a piece is passed on,
// so leading spaces of a kept line survive.
TEST(Say, PiecesGoToTheFrontendAndOnlyNonBlankOnesFurther) {
  struct Case {
    const char* text;
    Lines shown;
    Lines kept;
  } cases[] = {
      {"", {""}, {}},
      {"word\n", {"word", ""}, {"word"}},
      {"\nstopped.", {"", "stopped."}, {"stopped."}},
      {" \t ", {" \t "}, {}},
      {"a\r\nb", {"a\r", "b"}, {"a\r", "b"}},
      {"  kept with its spaces", {"  kept with its spaces"}, {"  kept with its spaces"}},
      {"\u3000", {"\u3000"}, {}},  // ideographic space is blank too
  };
  for (const auto& c : cases) {
    // A new Printer for each case, since shown lines, recent lines and log entries would otherwise
    // pile up from case to case.
    Printer p;
    p.say.say(c.text);
    EXPECT_EQ(p.frontend->lines(), c.shown) << c.text;
    EXPECT_EQ(p.say.recent_lines(), c.kept) << c.text;
    EXPECT_EQ(logged(*p.out), c.kept) << c.text;
  }
}

// A listing line has exactly two spaces, then its label with the colon. The last three pieces each
// miss this in one way: no colon, no indent, and three spaces instead of two. So they stay among
// the recent lines, while all six pieces are logged.
TEST(Say, RuleListingLinesAreLoggedButNotKept) {
  Printer p;
  p.say.say("  wanted: Pikachu\n  auto-catch: any\n  post only: x\n  wanted Pikachu\nwanted: y\n   wanted: z");
  EXPECT_EQ(p.say.recent_lines(), (Lines{"  wanted Pikachu", "wanted: y", "   wanted: z"}));
  EXPECT_EQ(logged(*p.out).size(), 6u);
}

TEST(Say, RecentLinesKeepTheLastEight) {
  Printer p;
  for (int i = 1; i <= 9; ++i) p.say.say("line " + std::to_string(i));
  Lines want;
  for (int i = 2; i <= 9; ++i) want.push_back("line " + std::to_string(i));
  EXPECT_EQ(p.say.recent_lines(), want);
}

// The first A, the B and the A after it are shown, as each differs from the status before it. The
// fourth A shown comes from say, which prints without regard to repeats; the status A after it is
// still dropped. An empty status is a value like the others: shown once, then dropped as a repeat.
TEST(Say, StatusDropsARepeatOfTheLastStatus) {
  Printer p;
  p.say.status("A");
  p.say.status("A");
  p.say.status("B");
  p.say.status("A");
  p.say.say("A");
  p.say.status("A");
  p.say.status("");
  p.say.status("");
  EXPECT_EQ(p.frontend->lines(), (Lines{"A", "B", "A", "A", ""}));
}

// The second line contains "failed" but only quotes the battle, so it has to stay an ordinary
// line. The kind is chosen for each line separately, not for the whole text of one call.
TEST(Say, ProblemLinesAreMarkedInTheLog) {
  Printer p;
  p.say.say("could not open the bag\nturn 2: ok. The battle said: it failed");
  auto entries = p.out->queued();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0][1], "problem");
  EXPECT_EQ(entries[1][1], "line");
}

// Two threads make 200 calls of two lines each, which is 800 lines. Lines of both threads may
// alternate, even within one call's pair; the test asks only that each line is whole and none is
// lost.
TEST(SayThreads, TwoThreadsPrintingNeverMixWithinALine) {
  Printer p;
  auto print = [&](char c) {
    std::string line(40, c);
    for (int i = 0; i < 200; ++i) p.say.say(line + "\n" + line);
  };
  std::thread a(print, 'a'), b(print, 'b');
  a.join();
  b.join();
  Lines shown = p.frontend->lines();
  ASSERT_EQ(shown.size(), 800u);
  for (const auto& line : shown)
    EXPECT_TRUE(line == std::string(40, 'a') || line == std::string(40, 'b')) << line;
  // The list must also hold exactly its limit after 800 lines from two threads.
  EXPECT_EQ(p.say.recent_lines().size(), Say::RECENT_LINES);
}

// The expected text holds nothing for the absent code or for the state. One empty line stands for
// the empty show_line, and the code line is set off by an empty line before and after it.
TEST(ConsoleFrontend, WritesLinesAndTheCodeWithTheSiteAddress) {
  ConsoleFrontend console;
  testing::internal::CaptureStdout();
  console.show_line("  hello");
  console.show_line("");
  console.show_code(std::nullopt);
  console.show_code("K7Q2");
  console.show_state(Json::object());
  // Flushing comes before the capture is read, so that output still waiting is part of the
  // compared text.
  console::flush();
  std::string got = testing::internal::GetCapturedStdout();
  EXPECT_EQ(got, "  hello\n\n\n  Website code: K7Q2   (type it on " + web::site_base() + "/app)\n\n");
}

TEST(ConsoleFrontendThreads, LinesOfTwoThreadsStayWhole) {
  ConsoleFrontend console;
  testing::internal::CaptureStdout();
  auto print = [&](char c) {
    for (int i = 0; i < 300; ++i) console.show_line(std::string(100, c));
  };
  std::thread a(print, 'a'), b(print, 'b');
  a.join();
  b.join();
  console::flush();
  std::string got = testing::internal::GetCapturedStdout();
  std::size_t lines = 0, pos = 0;
  // The loop moves pos just past each line feed, so at the end pos equals the size only if the
  // output ends with a complete line. Two threads with 300 lines each give the 600 expected below.
  for (std::size_t end; (end = got.find('\n', pos)) != std::string::npos; pos = end + 1, ++lines) {
    std::string_view line(got.data() + pos, end - pos);
    EXPECT_TRUE(line == std::string(100, 'a') || line == std::string(100, 'b'));
  }
  EXPECT_EQ(lines, 600u);
  EXPECT_EQ(pos, got.size());
}

}  // namespace
}  // namespace quarv
