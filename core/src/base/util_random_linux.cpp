/*
 * Fills a buffer from getrandom, which may deliver fewer bytes than asked or be interrupted by a
 * signal; hence the loop.
 */
#include <sys/random.h>

#include <cerrno>

#include "base/util.h"

namespace quarv::util {

bool system_random(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    n -= std::size_t(got);
  }
  return true;
}

}  // namespace quarv::util
