#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "engine/engine.h"

namespace quarv::engine {
namespace {

// A stream that a window program got without a handle is pointed at the
// console; a redirected one stays where it goes.
void reopen_if_unconnected(FILE* stream) {
  int fd = _fileno(stream);
  if (fd < 0 || _get_osfhandle(fd) < 0) (void)std::freopen("CONOUT$", "w", stream);
}

std::atomic<int> ends{0};

// Runs on a thread the system starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (ends.fetch_add(1) > 0) ExitProcess(130);
  stop_current_run();
  // The process goes once this returns from a closing console: the run's own
  // end, which exits, comes first (the system waits some seconds for it).
  if (event == CTRL_CLOSE_EVENT) Sleep(10000);
  return TRUE;
}

}  // namespace

void stop_run_on_console_end() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void attach_parent_console() {
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  reopen_if_unconnected(stdout);
  reopen_if_unconnected(stderr);
}

}  // namespace quarv::engine
