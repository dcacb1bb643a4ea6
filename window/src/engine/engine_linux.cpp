#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/engine.h"

namespace quarv::engine {
namespace {

// The handler may only note the signal; a thread of its own does the stop.
int end_pipe[2] = {-1, -1};
std::atomic<int> ends{0};

void on_end(int signal) {
  if (ends.fetch_add(1) > 0) _exit(128 + signal);
  char one = 1;
  (void)!write(end_pipe[1], &one, 1);
}

void stop_when_told() {
  char one = 0;
  while (read(end_pipe[0], &one, 1) < 0 && errno == EINTR) {
  }
  stop_current_run();
}

}  // namespace

// A Linux program started from a terminal writes to it already, and a
// terminal's selection holds up no writer.
void attach_parent_console() {}
QuickEditOff::QuickEditOff() {}
QuickEditOff::~QuickEditOff() {}

void stop_run_on_console_end() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe(end_pipe) != 0) return;  // the signals keep their usual effect
    try {
      std::thread(stop_when_told).detach();
    } catch (const std::system_error&) {
      return;
    }
    struct sigaction action {};
    action.sa_handler = on_end;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
  });
}

}  // namespace quarv::engine
