#pragma once
// A promise of the code under test that did not hold: the fuzzer stops here
// and keeps the input.
#include <cstdlib>

namespace quarv::fuzz {

inline void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace quarv::fuzz
