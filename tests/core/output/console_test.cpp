#include "output/console.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "output/say.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quarv {
namespace {

#ifdef _WIN32
int make_pipe(int fds[2]) { return _pipe(fds, 4096, _O_BINARY); }
int dup_fd(int fd) { return _dup(fd); }
int dup2_fd(int from, int to) { return _dup2(from, to); }
int read_fd(int fd, char* buffer, unsigned size) { return _read(fd, buffer, size); }
int close_fd(int fd) { return _close(fd); }
#else
int make_pipe(int fds[2]) { return pipe(fds); }
int dup_fd(int fd) { return dup(fd); }
int dup2_fd(int from, int to) { return dup2(from, to); }
int read_fd(int fd, char* buffer, unsigned size) { return int(read(fd, buffer, size)); }
int close_fd(int fd) { return close(fd); }
#endif

// Standard output onto a pipe that nobody reads until drain(): a console
// with a selection in it, which takes nothing until the selection goes.
class HeldStdout {
 public:
  HeldStdout() {
    std::fflush(stdout);
    ok_ = make_pipe(fds_) == 0 && (saved_ = dup_fd(1)) >= 0 && dup2_fd(fds_[1], 1) >= 0;
  }
  bool ok() const { return ok_; }

  // Reads the pipe on a thread of its own while the console's writer
  // finishes; then standard output goes back. What was written, without the
  // carriage returns of a Windows text stream.
  std::string drain() {
    std::string got;
    std::thread reader([&] {
      char buffer[4096];
      for (int n; (n = read_fd(fds_[0], buffer, sizeof buffer)) > 0;) got.append(buffer, std::size_t(n));
    });
    console::flush();
    std::fflush(stdout);
    dup2_fd(saved_, 1);
    close_fd(saved_);
    close_fd(fds_[1]);
    reader.join();
    close_fd(fds_[0]);
    std::erase(got, '\r');
    return got;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
  bool ok_ = false;
};

TEST(ConsoleThreads, AConsoleThatTakesNothingHoldsUpNoPrinter) {
  HeldStdout held;
  ASSERT_TRUE(held.ok());
  ConsoleFrontend console;
  // Several times what a pipe holds: a direct write would wait for a reader.
  std::string expected;
  auto printing = std::async(std::launch::async, [&] {
    for (int i = 0; i < 300; ++i) {
      std::string line = std::to_string(i) + std::string(1000, 'x');
      console.show_line(line);
      expected += line + "\n";
    }
  });
  bool returned = printing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  std::string written = held.drain();
  printing.wait();
  EXPECT_TRUE(returned) << "the printer waited for the console";
  // Once the console takes output again, every line reaches it, in order.
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
}

}  // namespace
}  // namespace quarv
