/*
 * Checks two rules of the web module: how the site's base address is taken from the environment,
 * and which base addresses may carry the bearer token. Each test walks a table and prints the
 * failing input.
 */
#include "web.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace quarv {
namespace {

TEST(Web, SiteBaseComesFromTheEnvironmentWithoutTrailingSlashes) {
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
    // Lives for one iteration, so each case sets the variable afresh; bytes that are not valid
    // UTF-8 must give the default just as an unset variable does.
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

}  // namespace
}  // namespace quarv
