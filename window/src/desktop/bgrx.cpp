// Run on every capture, ten times a second for hours: byte shuffles where the
// processor has them (every x86-64 made since 2006), byte by byte elsewhere.
#include "desktop/bgrx.h"

#include <cstdint>

#include "base/prefetch.h"
#include "desktop/cpu.h"

namespace quarv::desktop {
namespace {

void one_by_one(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i, in += 4, out += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  }
}

#ifdef QUARV_BYTE_SHUFFLES
// Four pixels' 12 bytes, in the low bytes.
__attribute__((target("ssse3"))) __m128i four_rgb(const std::uint8_t* p) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), order);
}

// Sixteen pixels a step, written as three whole 16-byte blocks that bypass
// the caches: a frame is written once and afterwards read only in part, so
// caching it meant first reading in the old bytes of every line it covers,
// and the capture took longer. Such stores must be aligned, so the pixels
// before the first aligned block go one by one (3 and 16 have no common
// factor: one of the first 16 pixels starts a block).
//
// On X11 the screen's bytes were just written by the X server, on another
// core, and waiting for them was most of the time taken: they are asked for
// 16 KB ahead, which took about a sixth off the waiting run's CPU.
__attribute__((target("ssse3"))) void shuffled(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  constexpr std::size_t AHEAD = 16384;
  std::size_t i = 0;
  while (i < n && reinterpret_cast<std::uintptr_t>(out + 3 * i) % 16 != 0) ++i;
  one_by_one(in, i, out);
  for (; i + 16 <= n; i += 16) {
    const std::uint8_t* p = in + 4 * i;
    util::prefetch_ahead(p, AHEAD);
    __m128i a = four_rgb(p), b = four_rgb(p + 16), c = four_rgb(p + 32), d = four_rgb(p + 48);
    auto q = reinterpret_cast<__m128i*>(out + 3 * i);
    _mm_stream_si128(q, _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_stream_si128(q + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_stream_si128(q + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
  // Such stores are not ordered with later ones: whoever is handed the frame
  // next, on this thread or another, must see them.
  _mm_sfence();
  one_by_one(in + 4 * i, n - i, out + 3 * i);
}
#endif

}  // namespace

void bgrx_to_rgb(const std::uint8_t* bgrx, std::size_t pixels, std::uint8_t* rgb) {
#ifdef QUARV_BYTE_SHUFFLES
  if (has_byte_shuffles()) return shuffled(bgrx, pixels, rgb);
#endif
  one_by_one(bgrx, pixels, rgb);
}

}  // namespace quarv::desktop
