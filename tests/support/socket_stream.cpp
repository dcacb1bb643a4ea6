/*
 * Reads and writes one connected socket for the HTTP server, waiting up to the timeout before each
 * receive or send. Reads come from a small buffer that is refilled only once it is used up; writes
 * go straight to the socket. Dropping marks the stream and shuts the connection down, while the
 * socket itself stays open until the destructor closes it.
 */
#include "support/socket_stream.h"

#include <algorithm>
#include <cstring>

namespace quarv::test {
namespace {

// A family other than IPv4 or IPv6 gives an empty ip and leaves port as the caller had it.
void address(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto& in = reinterpret_cast<const sockaddr_in6&>(addr);
    ::inet_ntop(AF_INET6, &in.sin6_addr, text, sizeof text);
    port = ntohs(in.sin6_port);
  }
  ip = text;
}

}  // namespace

SocketStream::SocketStream(socket_t sock, double timeout_seconds)
    : sock_(sock), timeout_ms_(int(timeout_seconds * 1000)) {}

SocketStream::~SocketStream() {
  sockets::shutdown(sock_);
  sockets::close(sock_);
}

void SocketStream::drop() {
  dropped_ = true;
  sockets::shutdown(sock_);
}

// Bytes still in the buffer count as readable without a wait, since the socket no longer reports
// what was already taken from it.
bool SocketStream::is_readable() const { return begin_ < end_ || sockets::wait_for(sock_, false, timeout_ms_); }

bool SocketStream::is_writable() const { return !dropped_ && sockets::wait_for(sock_, true, timeout_ms_); }

ssize_t SocketStream::read(char* ptr, size_t size) {
  if (begin_ == end_) {
    if (dropped_ || !sockets::wait_for(sock_, false, timeout_ms_)) return -1;
    ssize_t n = sockets::receive(sock_, buffer_, sizeof buffer_);
    if (n <= 0) return n;
    begin_ = 0, end_ = size_t(n);
  }
  // May give less than asked: with 100 bytes held, a read of 60 gives 60 and the next read of 60
  // gives 40.
  size_t n = std::min(size, end_ - begin_);
  std::memcpy(ptr, buffer_ + begin_, n);
  begin_ += n;
  return ssize_t(n);
}

// Sends everything: the server library writes its header block in one call
// and does not look at a short count.
ssize_t SocketStream::write(const char* ptr, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    // Each wait gets the full timeout again; a failure midway gives -1 even when part of the data
    // has gone out.
    if (!is_writable()) return -1;
    ssize_t n = sockets::send(sock_, ptr + sent, size - sent);
    if (n <= 0) return -1;
    sent += size_t(n);
  }
  return ssize_t(sent);
}

void SocketStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) address(addr, ip, port);
}

void SocketStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) address(addr, ip, port);
}

}  // namespace quarv::test
