#include "base/json.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quarv {
namespace {

TEST(Json, CompactWriterNumberForms) {
  struct Case {
    Json value;
    const char* text;
  } cases[] = {
      {6767, "6767"},
      {-3, "-3"},
      {0.4, "0.4"},
      {640.0, "640.0"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {Json::parse(R"({"b":[1,2.5],"a":"x"})"), R"({"b":[1,2.5],"a":"x"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::compact(c.value), c.text);
}

TEST(Json, WritersReplaceInvalidUtf8) {
  Json j = std::string("a\xff" "b");
  EXPECT_EQ(json::compact(j), "\"a\xEF\xBF\xBD" "b\"");
  EXPECT_EQ(json::pretty(Json{{"k", std::string("\xc3")}}), "{\n  \"k\": \"\xEF\xBF\xBD\"\n}");
}

TEST(Json, PrettyWriterIndentsByTwo) {
  Json j = Json::parse(R"({"a":[1,{"b":null}],"c":{}})");
  EXPECT_EQ(json::pretty(j), "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n  \"c\": {}\n}");
}

TEST(Json, ParseKeepsKeyOrderAndReportsWhereItFailed) {
  auto ok = json::parse(R"({"z":1,"a":2})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->begin().key(), "z");

  auto bad = json::parse("{\"a\": 1,\n}");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("line 2, column 1"), std::string::npos) << bad.error();
  EXPECT_EQ(bad.error().find("json.exception"), std::string::npos) << bad.error();

  EXPECT_FALSE(json::parse("{} x"));
  EXPECT_FALSE(json::parse(""));
}

// n lists inside each other, around `inner`.
std::string nested(std::size_t n, std::string_view inner = "") {
  return std::string(n, '[') + std::string(inner) + std::string(n, ']');
}

TEST(Json, ParseRefusesNestingDeeperThanTheLimit) {
  EXPECT_TRUE(json::parse(nested(json::MAX_DEPTH)));
  EXPECT_TRUE(json::parse("{\"a\":" + nested(json::MAX_DEPTH - 1) + "}"));
  // Brackets inside strings, escaped quotes included, are text, not nesting.
  EXPECT_TRUE(json::parse(nested(json::MAX_DEPTH, R"("[[[\"[[{{")")));
  for (std::size_t n : {json::MAX_DEPTH + 1, std::size_t(100'000)}) {
    auto deep = json::parse(nested(n));
    ASSERT_FALSE(deep) << n;
    EXPECT_EQ(deep.error(), "the JSON is nested deeper than 128 levels");
  }
  EXPECT_FALSE(json::parse("{\"a\":" + nested(json::MAX_DEPTH) + "}"));
  EXPECT_FALSE(json::parse(std::string(200'000, '{')));
}

TEST(Json, EqualityIgnoresKeyOrderAtEveryDepth) {
  auto a = Json::parse(R"({"x":1,"y":{"p":[1,{"q":1,"r":2}],"s":true}})");
  auto b = Json::parse(R"({"y":{"s":true,"p":[1,{"r":2,"q":1}]},"x":1})");
  EXPECT_TRUE(json::equal(a, b));
  EXPECT_FALSE(json::equal(a, Json::parse(R"({"x":1})")));
  EXPECT_FALSE(json::equal(Json::parse("[1,2]"), Json::parse("[2,1]")));
  EXPECT_FALSE(json::equal(Json::parse(R"({"x":1})"), Json::parse(R"({"x":1,"y":2})")));
}

}  // namespace
}  // namespace quarv
