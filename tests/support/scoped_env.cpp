/*
 * Remembers a variable's value before overwriting it, and writes that back on destruction.
 */
#include "support/scoped_env.h"

namespace quarv::test {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(get_env(name_)) {
  set_env(name_, value);
}

ScopedEnv::~ScopedEnv() { set_env(name_, old_); }

}  // namespace quarv::test
