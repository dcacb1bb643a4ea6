#include <winsock2.h>

#include <algorithm>
#include <climits>

#include "support/socket_stream.h"

// Winsock calls are never interrupted by signals, and a closed peer gives an
// error, not SIGPIPE. Sizes are ints there.
namespace quarv::test::sockets {

bool wait_for(socket_t sock, bool to_write, int timeout_ms) {
  WSAPOLLFD p{sock, short(to_write ? POLLOUT : POLLIN), 0};
  return ::WSAPoll(&p, 1, timeout_ms) > 0;
}

ssize_t receive(socket_t sock, char* buffer, size_t size) {
  return ::recv(sock, buffer, int(std::min<size_t>(size, INT_MAX)), 0);
}

ssize_t send(socket_t sock, const char* data, size_t size) {
  return ::send(sock, data, int(std::min<size_t>(size, INT_MAX)), 0);
}

void shutdown(socket_t sock) { ::shutdown(sock, SD_BOTH); }

void close(socket_t sock) { ::closesocket(sock); }

}  // namespace quarv::test::sockets
