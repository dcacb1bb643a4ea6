/*
 * Sets, unsets and reads the process environment through the C library; an empty value stays set
 * here, distinct from none.
 */
#include <cstdlib>

#include "support/scoped_env.h"

namespace quarv::test {

void set_env(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

std::optional<std::string> get_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::optional<std::string>(v) : std::nullopt;
}

}  // namespace quarv::test
