#include "base/text.h"

#include <gtest/gtest.h>

namespace quarv {
namespace {

TEST(Text, PaddingCountsCharacters) {
  EXPECT_EQ(text::pad_right("ab", 4), "ab  ");
  EXPECT_EQ(text::pad_right("éé", 4), "éé  ");
  EXPECT_EQ(text::pad_right("中文", 3), "中文 ");  // fmt would count width 4 and add nothing
  EXPECT_EQ(text::pad_right("toolong", 4), "toolong");
  EXPECT_EQ(text::pad_left("é", 3), "  é");
}

TEST(Text, SplitOnUnicodeWhiteSpace) {
  EXPECT_EQ(text::split_white("  Mew\u3000Ho-Oh\t\nType:Null "),
            (std::vector<std::string>{"Mew", "Ho-Oh", "Type:Null"}));
  EXPECT_TRUE(text::split_white(" \u00a0 ").empty());
  EXPECT_EQ(text::join({"a", "b", "c"}, ", "), "a, b, c");
}

TEST(Text, ParseI64TakesOnlyAWholeNumberInRange) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"42", 42},         {"-7", -7},          {"007", 7}, {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},  // one past the range
      {"", std::nullopt}, {"+7", std::nullopt}, {"12a", std::nullopt},
      {" 1", std::nullopt}, {"\u0663", std::nullopt},  // an Arabic-Indic three is not ours to read
  };
  for (const Case& c : cases) EXPECT_EQ(text::parse_i64(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace quarv
