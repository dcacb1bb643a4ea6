#include "base/unicode.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace quarv {
namespace {

constexpr char32_t R = unicode::REPLACEMENT;

TEST(Unicode, DecodeReplacesEachMaximalInvalidSubpart) {
  struct Case {
    const char* bytes;
    std::u32string chars;
  } cases[] = {
      {"a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", U"aé中😀"},
      {"\xEF\xBF\xBD", {R}},                          // a real U+FFFD
      {"\x80", {R}},                                  // stray continuation
      {"\xC3", {R}},                                  // cut at the end
      {"\xC3(", {R, '('}},                            // the breaking byte starts over
      {"\xE2\x82", {R}},                              // cut three-byte: one U+FFFD
      {"\xF0\x9F\x98", {R}},                          // cut four-byte: one U+FFFD
      {"\xF0\x9F\x98" "a", {R, 'a'}},
      {"\xC0\xAF", {R, R}},                           // overlong '/'
      {"\xE0\x80\xAF", {R, R, R}},                    // overlong three-byte
      {"\xF0\x80\x80\xAF", {R, R, R, R}},             // overlong four-byte
      {"\xED\xA0\x80", {R, R, R}},                    // surrogate U+D800
      {"\xED\x9F\xBF", {0xD7FF}},                     // just below the surrogates
      {"\xF4\x8F\xBF\xBF", {0x10FFFF}},
      {"\xF4\x90\x80\x80", {R, R, R, R}},             // above U+10FFFF
      {"\xF5\x80", {R, R}},
      {"\xFF\xFE", {R, R}},
      // The example the Unicode standard gives for this practice.
      {"a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d", {'a', R, R, R, 'b', R, 'c', R, R, 'd'}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::decode(c.bytes), c.chars) << c.bytes;
    EXPECT_EQ(unicode::char_count(c.bytes), c.chars.size()) << c.bytes;
  }
}

TEST(Unicode, NextWalksTheTextAndStopsAtItsEnd) {
  std::string_view text = "\xC3\xA9\xE2" "x";
  std::size_t pos = 0;
  char32_t c = 0;
  ASSERT_TRUE(unicode::next(text, pos, c));
  EXPECT_EQ(c, U'é');
  EXPECT_EQ(pos, 2u);
  ASSERT_TRUE(unicode::next(text, pos, c));
  EXPECT_EQ(c, R);
  EXPECT_EQ(pos, 3u);
  ASSERT_TRUE(unicode::next(text, pos, c));
  EXPECT_EQ(c, U'x');
  EXPECT_FALSE(unicode::next(text, pos, c));
  EXPECT_EQ(pos, 4u);
}

TEST(Unicode, EncodeWritesScalarsAndReplacesTheRest) {
  EXPECT_EQ(unicode::encode(U"a\u00E9\u4E2D\U0001F600"), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  EXPECT_EQ(unicode::encode(std::u32string{0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000}),
            "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80");
  EXPECT_EQ(unicode::encode(std::u32string{0xD800, 0xDFFF, 0x110000}), "\uFFFD\uFFFD\uFFFD");
}

TEST(Unicode, ValidityAndSanitize) {
  EXPECT_TRUE(unicode::is_valid(""));
  EXPECT_TRUE(unicode::is_valid("Pokémon \xEF\xBF\xBD"));
  EXPECT_FALSE(unicode::is_valid("ok\xC3"));
  EXPECT_FALSE(unicode::is_valid("\xED\xB0\x80"));
  EXPECT_EQ(unicode::sanitize("Pokémon"), "Pokémon");
  EXPECT_EQ(unicode::sanitize("a\xFF" "b\xE2\x82"), "a\uFFFDb\uFFFD");
}

TEST(Unicode, FullCaseMappings) {
  struct Case {
    const char* text;
    const char* upper;
    const char* lower;
  } cases[] = {
      {"Hello, World 42", "HELLO, WORLD 42", "hello, world 42"},
      {"ÉCLAIR", "ÉCLAIR", "éclair"},
      {"straße", "STRASSE", "straße"},
      {"İstanbul", "İSTANBUL", "i\u0307stanbul"},
      {"ﬁne", "FINE", "ﬁne"},
      {"ΐ", "\u0399\u0308\u0301", "ΐ"},
      {"ᾳ", "ΑΙ", "ᾳ"},
      {"Жук", "ЖУК", "жук"},
      {"ǅ", "Ǆ", "ǆ"},
      {"ĀāĂă", "ĀĀĂĂ", "āāăă"},  // alternating block
      {"\U00010400\U00010428", "\U00010400\U00010400", "\U00010428\U00010428"},
      {"中ς", "中Σ", "中ς"},
      {"a\xFF", "A\uFFFD", "a\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::to_upper(c.text), c.upper) << c.text;
    EXPECT_EQ(unicode::to_lower(c.text), c.lower) << c.text;
  }
}

TEST(Unicode, CapitalSigmaLowersToFinalFormAtTheEndOfAWord) {
  struct Case {
    const char* text;
    const char* lower;
  } cases[] = {
      {"ΟΔΟΣ", "οδος"},
      {"ΣΑΣ ΣΑΣ", "σας σας"},
      {"Σ", "σ"},        // nothing cased before it
      {"1Σ", "1σ"},
      {"ΑΣ.", "ας."},    // case-ignorable characters are skipped after ...
      {"Α'Σ", "α'ς"},    // ... and before it
      {"ΑΣ.Β", "ασ.β"},  // a cased letter follows
      {"ΑΣΑ", "ασα"},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode::to_lower(c.text), c.lower) << c.text;

  std::string out;
  unicode::append_lower(out, U'Σ');  // no context: the plain form
  EXPECT_EQ(out, "σ");
}

TEST(Unicode, Properties) {
  struct Case {
    char32_t c;
    bool alphabetic, white_space, numeric;
  } cases[] = {
      {U'a', true, false, false},      {U'Z', true, false, false},
      {U'5', false, false, true},      {U'_', false, false, false},
      {U' ', false, true, false},      {U'\t', false, true, false},
      {U'\r', false, true, false},     {0x85, false, true, false},
      {0xA0, false, true, false},      {0x1680, false, true, false},
      {0x2028, false, true, false},    {0x3000, false, true, false},
      {0x200B, false, false, false},   {0xFEFF, false, false, false},
      {U'é', true, false, false},      {U'ж', true, false, false},
      {U'中', true, false, false},     {0x20000, true, false, false},
      {0x0345, true, false, false},    {U'٣', false, false, true},
      {U'½', false, false, true},      {U'Ⅻ', true, false, true},
      {0x1D7D8, false, false, true},   {0x1F600, false, false, false},
      {R, false, false, false},        {0x10FFFF, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::is_alphabetic(c.c), c.alphabetic) << std::hex << unsigned(c.c);
    EXPECT_EQ(unicode::is_white_space(c.c), c.white_space) << std::hex << unsigned(c.c);
    EXPECT_EQ(unicode::is_numeric(c.c), c.numeric) << std::hex << unsigned(c.c);
    EXPECT_EQ(unicode::is_alphanumeric(c.c), c.alphabetic || c.numeric) << std::hex << unsigned(c.c);
  }
}

TEST(Unicode, TrimRemovesUnicodeWhiteSpace) {
  struct Case {
    const char* text;
    const char* start;
    const char* end;
  } cases[] = {
      {"", "", ""},
      {" a b ", "a b ", " a b"},
      {"\u3000\u00A0\t Vulpix\u2028\n", "Vulpix\u2028\n", "\u3000\u00A0\t Vulpix"},
      {"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
      {" \u2003\r\n", "", ""},
      {"x\xF0\xE3\x80\x80", "x\xF0\xE3\x80\x80", "x\xF0"},  // U+3000 after a broken lead
      {"\xE2\x80\x80\x80 ", "\x80 ", "\xE2\x80\x80\x80"},  // U+2000 then a stray byte
      {"\x80\xE3\x80", "\x80\xE3\x80", "\x80\xE3\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::trim_start(c.text), c.start) << c.text;
    EXPECT_EQ(unicode::trim_end(c.text), c.end) << c.text;
    EXPECT_EQ(unicode::trim(c.text), unicode::trim_end(unicode::trim_start(c.text))) << c.text;
  }
  EXPECT_EQ(unicode::trim("\u3000 Pokémon\u00A0"), "Pokémon");
}

TEST(Unicode, CountAndCutByCharacters) {
  std::string_view text = "aé中😀b";
  EXPECT_EQ(unicode::char_count(text), 5u);
  EXPECT_EQ(unicode::char_count(""), 0u);
  EXPECT_EQ(unicode::take_chars(text, 0), "");
  EXPECT_EQ(unicode::take_chars(text, 3), "aé中");
  EXPECT_EQ(unicode::take_chars(text, 4), "aé中😀");
  EXPECT_EQ(unicode::take_chars(text, 99), text);
  EXPECT_EQ(unicode::byte_offset(text, 3), 6u);
  EXPECT_EQ(unicode::take_chars("\xE2\x82" "ab", 2), "\xE2\x82" "a");
}

TEST(Unicode, CharBoundariesFollowDecoding) {
  struct Case {
    std::string_view text;
    std::vector<std::size_t> boundaries;
  } cases[] = {
      {"aé中😀", {0, 1, 3, 6, 10}},
      {"\x80\x80", {0, 1, 2}},
      {"\xC3\x80\x80\x80\x80", {0, 2, 3, 4, 5}},  // then three stray bytes
      {"\xF0\x9F\x98", {0, 3}},                   // one cut sequence
      {"\xE0\x80\x80", {0, 1, 2, 3}},             // overlong: each byte alone
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> found;
    for (std::size_t pos = 0; pos <= c.text.size() + 1; ++pos)
      if (unicode::is_char_boundary(c.text, pos)) found.push_back(pos);
    EXPECT_EQ(found, c.boundaries) << c.text;
    for (std::size_t n = 0; n <= c.boundaries.size(); ++n)
      EXPECT_EQ(unicode::byte_offset(c.text, n), c.boundaries[std::min(n, c.boundaries.size() - 1)]);
  }
}

}  // namespace
}  // namespace quarv
