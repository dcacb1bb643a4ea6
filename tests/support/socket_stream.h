#pragma once
// An httplib stream over one accepted socket, read through a small buffer.
// LoopbackServer serves its connections on it, so that a scripted drop can
// end a connection without a byte of answer.
#include <httplib.h>

namespace quarv::test {

// The socket calls that differ between platforms (socket_stream_linux.cpp,
// socket_stream_win.cpp). Interrupted calls are retried.
namespace sockets {
bool wait_for(socket_t sock, bool to_write, int timeout_ms);
ssize_t receive(socket_t sock, char* buffer, size_t size);  // 0 at the end, -1 on error
ssize_t send(socket_t sock, const char* data, size_t size);  // never raises SIGPIPE
void shutdown(socket_t sock);                                // both directions
void close(socket_t sock);
}  // namespace sockets

class SocketStream final : public httplib::Stream {
 public:
  SocketStream(socket_t sock, double timeout_seconds);
  ~SocketStream() override;  // shuts the connection down and closes the socket
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  // Ends the connection at once; every later write fails.
  void drop();

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  socket_t sock_;
  int timeout_ms_;
  bool dropped_ = false;
  char buffer_[4096];
  size_t begin_ = 0, end_ = 0;
};

}  // namespace quarv::test
