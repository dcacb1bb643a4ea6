/*
 * Looks a variable up with getenv and returns a copy, refusing values with invalid UTF-8.
 */
#include <cstdlib>

#include "base/unicode.h"
#include "base/util.h"

namespace quarv::util {

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !unicode::is_valid(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace quarv::util
