/*
 * Fills a buffer from the preferred BCrypt generator, turning to the older system generator for a
 * chunk that fails.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdint>

#include "base/util.h"

// The older system generator (RtlGenRandom), exported by advapi32.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace quarv::util {

bool system_random(std::uint8_t* out, std::size_t n) {
  // Both generators take a 32-bit length, so larger requests go in pieces.
  constexpr std::size_t chunk_max = 0xFFFFFFFFu;
  while (n > 0) {
    ULONG chunk = ULONG(std::min(n, chunk_max));
    NTSTATUS status = BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // Statuses from 0xC0000000 up are errors.
    if (std::uint32_t(status) >= 0xC0000000u && !SystemFunction036(out, chunk)) return false;
    out += chunk;
    n -= chunk;
  }
  return true;
}

}  // namespace quarv::util
