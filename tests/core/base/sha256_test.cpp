#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quarv {
namespace {

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The standard test vectors, fed whole and in uneven pieces that straddle
// the 64-byte blocks.
TEST(Sha256, GivesTheStandardDigestsHowEverTheBytesArePieced) {
  const std::string million(1000000, 'a');
  struct Case {
    std::string_view message, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"The quick brown fox jumps over the lazy dog",
       "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    sha256::Digest whole;
    whole.update(bytes(c.message));
    auto digest = whole.finish();
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(*digest, c.digest) << c.message.substr(0, 20);

    sha256::Digest pieced;
    std::string_view rest = c.message;
    for (std::size_t size = 1; !rest.empty(); size = size * 3 + 1) {
      std::size_t n = std::min(size, rest.size());
      pieced.update(bytes(rest.substr(0, n)));
      pieced.update({});
      rest.remove_prefix(n);
    }
    auto again = pieced.finish();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, c.digest) << c.message.substr(0, 20);
  }
}

}  // namespace
}  // namespace quarv
