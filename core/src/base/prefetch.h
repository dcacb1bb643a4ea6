#pragma once
// Asks for bytes that a loop will read soon, where waiting for memory is most
// of its time. A prefetch never faults, so asking past the end of a buffer is
// harmless, and the address is reckoned as a number: no pointer past the
// buffer is ever made.
#include <cstddef>
#include <cstdint>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace quarv::util {

inline void prefetch_ahead(const void* at, std::size_t ahead) {
#if defined(__SSE__) || defined(_M_X64)
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(at) + ahead), _MM_HINT_T0);
#else
  (void)at;
  (void)ahead;
#endif
}

}  // namespace quarv::util
