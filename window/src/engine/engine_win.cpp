#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>

#include "engine/engine.h"

namespace quarv::engine {
namespace {

// A stream that a window program got without a handle is pointed at the
// console; a redirected one stays where it goes.
void reopen_if_unconnected(FILE* stream) {
  int fd = _fileno(stream);
  if (fd < 0 || _get_osfhandle(fd) < 0) (void)std::freopen("CONOUT$", "w", stream);
}

// The console's input as QuickEditOff found it, until it is put back.
struct SavedInput {
  HANDLE input;
  DWORD mode;
};
std::mutex input_lock;
std::optional<SavedInput> saved_input;

void restore_console_input() {
  std::lock_guard hold(input_lock);
  if (!saved_input) return;
  // With the extended flags, so that QuickEdit and insert are set as they were read.
  (void)SetConsoleMode(saved_input->input, saved_input->mode | ENABLE_EXTENDED_FLAGS);
  CloseHandle(saved_input->input);
  saved_input.reset();
}

std::atomic<int> ends{0};

// Runs on a thread the system starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (ends.fetch_add(1) > 0) {
    restore_console_input();
    ExitProcess(130);
  }
  stop_current_run();
  // The process goes once this returns from a closing console: the run's own
  // end, which exits, comes first (the system waits some seconds for it).
  if (event == CTRL_CLOSE_EVENT) Sleep(10000);
  return TRUE;
}

}  // namespace

void stop_run_on_console_end() { SetConsoleCtrlHandler(on_console_event, TRUE); }

QuickEditOff::QuickEditOff() {
  // The console's own input, wherever our standard input comes from.
  HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return;  // no console
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode) ||
      !SetConsoleMode(input, (mode & ~DWORD(ENABLE_QUICK_EDIT_MODE)) | ENABLE_EXTENDED_FLAGS)) {
    CloseHandle(input);
    return;
  }
  std::lock_guard hold(input_lock);
  if (saved_input) {
    CloseHandle(input);  // off already: the one that turned it off puts it back
    return;
  }
  saved_input = SavedInput{input, mode};
  turned_off_ = true;
}

QuickEditOff::~QuickEditOff() {
  if (turned_off_) restore_console_input();
}

void attach_parent_console() {
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  reopen_if_unconnected(stdout);
  reopen_if_unconnected(stderr);
}

}  // namespace quarv::engine
