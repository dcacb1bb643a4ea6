/*
 * Holds the standard and the URL Base64 pairs to fixed vectors, to round trips over long inputs
 * and to refusing texts their encoders would not write.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace quarv {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesTheStandardVectorsBothWays) {
  struct Case {
    std::string_view plain, standard, url;
  };
  // The last row tells the alphabets apart: FB FF splits into the six-bit values 62, 63 and 60,
  // written "+/8" in one and "-_8" in the other.
  const Case cases[] = {
      {"", "", ""},         {"f", "Zg==", "Zg"},         {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"}, {"foob", "Zm9vYg==", "Zm9vYg"}, {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"}, {"\xFB\xFF", "+/8=", "-_8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64::encode(bytes(c.plain)), c.standard);
    EXPECT_EQ(base64::encode_url(bytes(c.plain)), c.url);
    auto a = base64::decode(c.standard);
    ASSERT_TRUE(a) << c.standard << ": " << a.error();
    EXPECT_EQ(*a, bytes(c.plain));
    auto b = base64::decode_url(c.url);
    ASSERT_TRUE(b) << c.url << ": " << b.error();
    EXPECT_EQ(*b, bytes(c.plain));
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::vector<std::uint8_t> all;
  for (int n = 0; n < 3; ++n)
    for (int i = 0; i < 256; ++i) all.push_back(std::uint8_t(i * 7 + n));
  // The lengths 768, 767 and 766 leave 0, 2 and 1 bytes after the last group of three, so each
  // padding form is met.
  for (std::size_t size : {all.size(), all.size() - 1, all.size() - 2}) {
    std::vector<std::uint8_t> part(all.begin(), all.begin() + long(size));
    EXPECT_EQ(*base64::decode(base64::encode(part)), part);
    EXPECT_EQ(*base64::decode_url(base64::encode_url(part)), part);
  }
}

TEST(Base64, RefusesWhatItsEncoderNeverWrites) {
  // "Zh==" fails for its spare bits: h is 33, binary 100001, and its four low bits, which belong
  // to no byte, must be zero.
  for (std::string_view text : {"Zg", "Zg=", "Z===", "Zm9", "Zm9v\n", "Zm 9v", "-_8=", "Zh==", "Zm9=", "=Zg="})
    EXPECT_FALSE(base64::decode(text)) << text;
  for (std::string_view text : {"Zg==", "Z", "+/8", "Zh", "Zm9vY"})
    EXPECT_FALSE(base64::decode_url(text)) << text;
}

}  // namespace
}  // namespace quarv
