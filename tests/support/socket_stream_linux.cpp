/*
 * Implements the socket calls with poll, recv and send, starting a call again when a signal
 * interrupts it.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/socket_stream.h"

namespace quarv::test::sockets {

bool wait_for(socket_t sock, bool to_write, int timeout_ms) {
  pollfd p{sock, short(to_write ? POLLOUT : POLLIN), 0};
  int n;
  do {
    n = ::poll(&p, 1, timeout_ms);
  } while (n < 0 && errno == EINTR);
  // A hang-up or a socket error also makes poll return 1, so true means the next call has
  // something to report, not that it will succeed.
  return n > 0;
}

ssize_t receive(socket_t sock, char* buffer, size_t size) {
  ssize_t n;
  do {
    n = ::recv(sock, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t send(socket_t sock, const char* data, size_t size) {
  ssize_t n;
  do {
    n = ::send(sock, data, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

void shutdown(socket_t sock) { ::shutdown(sock, SHUT_RDWR); }

void close(socket_t sock) { ::close(sock); }

}  // namespace quarv::test::sockets
