// Run on every capture, ten times a second for hours: byte shuffles where the
// processor has them (every x86-64 made since 2006), byte by byte elsewhere.
#include "desktop/bgrx.h"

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
// Four pixels a step. Each step stores 16 bytes of which the next step
// overwrites the last 4, so the steps stop while 2 pixels are left over.
__attribute__((target("ssse3"))) void shuffled(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  std::size_t i = 0;
  for (; i + 6 <= n; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm_shuffle_epi8(v, order));
  }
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
