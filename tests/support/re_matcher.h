#pragma once
// A matcher for texts by our own regular expressions (PCRE2). Death tests
// use it for their messages: GoogleTest's own engine on Windows knows no
// character classes such as [0-9].
#include <string>

#include <gmock/gmock.h>

#include "base/re.h"

namespace quarv::test {

MATCHER_P(ContainsRe, pattern, "contains regular expression " + std::string(pattern)) {
  return Regex(pattern).find(arg);
}

}  // namespace quarv::test
