#pragma once
// What the processor offers beyond the plain x86-64 the build targets, for
// the few loops that run over whole screens many times a second.
#if defined(__x86_64__) || defined(__i386__)
#define QUARV_BYTE_SHUFFLES 1
#include <immintrin.h>
#endif

namespace quarv::desktop {

#ifdef QUARV_BYTE_SHUFFLES
// SSSE3's byte shuffles: every x86-64 processor made since about 2006.
inline bool has_byte_shuffles() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

}  // namespace quarv::desktop
