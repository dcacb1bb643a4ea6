/*
 * Checks where the website link goes, which addresses a bearer token may be sent to, and how the
 * device key is kept in a file. The key tests hand load_or_create_device_key a byte source of
 * their own, so that a made key can be predicted and a source without real randomness can be
 * played. They work in temporary folders, which lets them compare the returned key with what is
 * left on disk.
 */
#include "link/web.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quarv {
namespace {

TEST(Web, SiteBaseComesFromTheEnvironmentWithoutTrailingSlashes) {
  // The two slashes at the end of the first address show that more than one is cut, while a path
  // such as /x stays. The last value is not valid UTF-8 and counts as if nothing were set.
  struct Case {
    std::optional<std::string> env;
    std::string base;
  } cases[] = {
      {std::nullopt, std::string(web::DEFAULT_SITE)},
      {"http://127.0.0.1:8080//", "http://127.0.0.1:8080"},
      {"https://staging.example/x/", "https://staging.example/x"},
      {"\xff\xfe", std::string(web::DEFAULT_SITE)},
  };
  for (const auto& c : cases) {
    test::ScopedEnv env("QUARV_SITE", c.env);
    EXPECT_EQ(web::site_base(), c.base) << c.env.value_or("(unset)");
  }
  EXPECT_FALSE(web::DEFAULT_SITE.ends_with('/'));
  EXPECT_TRUE(web::DEFAULT_SITE.starts_with("https://"));
}

TEST(Web, TheTokenGoesOnlyOverHttpsOrToThisMachine) {
  struct Case {
    const char* base;
    bool allowed;
  } cases[] = {
      {"https://quarv.example", true},
      {"HTTPS://quarv.example", true},
      {"http://127.0.0.1:5000", true},
      {"http://127.1.2.3", true},
      {"http://localhost:8080/x", true},
      {"http://LOCALHOST", true},
      {"http://[::1]:9000", true},
      {"http://quarv.example", false},
      {"http://127.0.0.1.evil.example", false},
      {"http://127.0.0.1@evil.example", false},
      {"http://evil.example@127.0.0.1", true},  // the host is what comes after the user part
      {"http://localhost.evil.example", false},
      {"http://128.0.0.1", false},
      {"http://127.0.0.256", false},
      {"http://[::2]", false},
      {"ftp://127.0.0.1", false},
      {"127.0.0.1:5000", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(web::bearer_allowed(c.base), c.allowed) << c.base;
}

// The flag beside the bytes tells whether they may become a key: the loader accepts these and
// refuses those of clock_bytes.
util::RandomBytes fixed_bytes(std::size_t n) { return {std::vector<std::uint8_t>(n, 0xfb), true}; }
util::RandomBytes clock_bytes(std::size_t n) { return {std::vector<std::uint8_t>(n, 1), false}; }

TEST(Web, AKeptKeyOfFortyBytesOrMoreIsUsedAsItIs) {
  test::TempDir dir;
  std::string key(43, 'k');
  // The blanks and the line end are dropped from the returned key, but the file itself is not
  // rewritten.
  dir.write("website.key", "  " + key + "\r\n");
  auto got = web::load_or_create_device_key(dir.path() / "website.key", fixed_bytes);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, key);
  EXPECT_EQ(dir.read("website.key"), "  " + key + "\r\n");
}

TEST(Web, AMissingShortOrBrokenKeyIsReplacedByANewOne) {
  std::string made;  // 32 bytes of 0xfb in URL-safe Base64 without padding
  // Three bytes of 0xfb split into the 6-bit values 62, 63, 47 and 59, which are "-_v7". Ten such
  // groups cover 30 bytes; the last two bytes give 62, 63 and 44, which is "-_s", so the key has
  // 43 characters.
  for (int i = 0; i < 10; ++i) made += "-_v7";
  made += "-_s";
  // In turn: no file, a key one character short of forty, and one that is long enough but holds
  // bytes no key can have.
  for (std::optional<std::string> content :
       {std::optional<std::string>(), std::optional<std::string>(std::string(39, 'k')),
        std::optional<std::string>(std::string(45, '\xff'))}) {
    test::TempDir dir;
    if (content) dir.write("website.key", *content);
    auto got = web::load_or_create_device_key(dir.path() / "website.key", fixed_bytes);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, made);
    EXPECT_EQ(dir.read("website.key"), made);
#ifndef _WIN32  // Windows keeps the rights in an access list, which perms() does not show
    EXPECT_EQ(std::filesystem::status(dir.path() / "website.key").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  }
  test::TempDir dir;
  // Without a second argument the bytes are really random, so only the length and the alphabet can
  // be checked.
  auto real = web::load_or_create_device_key(dir.path() / "website.key");
  ASSERT_TRUE(real);
  EXPECT_EQ(real->size(), 43u);
  EXPECT_EQ(real->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
}

TEST(Web, AKeyThatCannotBeReadIsKeptAndTheLinkIsOff) {
  // A folder stands for a file that is there but cannot be read (no access,
  // a lock): replacing it would lose the device's pairing.
  test::TempDir dir;
  std::filesystem::create_directory(dir.path() / "website.key");
  auto got = web::load_or_create_device_key(dir.path() / "website.key", fixed_bytes);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("website.key: cannot ")) << got.error();
  EXPECT_TRUE(got.error().ends_with("; the website link and log are off")) << got.error();
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "website.key"));
}

TEST(Web, AKeyIsNeverMadeFromClockBytes) {
  test::TempDir dir;
  // The source still delivers as many bytes as asked for, so only its false flag can cause the
  // refusal.
  auto got = web::load_or_create_device_key(dir.path() / "website.key", clock_bytes);
  ASSERT_FALSE(got);
  EXPECT_FALSE(dir.exists("website.key"));
}

TEST(Web, AKeyThatCannotBeWrittenIsStillUsed) {
  test::TempDir dir;
  // The parent folder does not exist, so storing the key fails; the caller still gets a full key
  // to work with.
  auto got = web::load_or_create_device_key(dir.path() / "no-folder" / "website.key", fixed_bytes);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 43u);
}

}  // namespace
}  // namespace quarv
