/*
 * Starts the program with CreateProcessW, its output going to files in dir_, and follows it
 * through its process handle. The handle stays open until the destructor, since reap and stop both
 * need it, even to ask for the exit code.
 */
#include <windows.h>

#include "base/files.h"
#include "base/wide_win.h"
#include "support/run_program.h"

namespace quarv::test {
namespace {

// The TRUE in the security attributes lets the child inherit the handle, which its standard
// streams need.
HANDLE inheritable_file(const std::filesystem::path& p, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  return CreateFileW(p.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Asks every top-level window of the process to close, as a user would.
void close_windows(DWORD pid) {
  // The callback can capture nothing, so the process id travels as its LPARAM; returning TRUE
  // keeps the enumeration going.
  EnumWindows(
      [](HWND w, LPARAM id) -> BOOL {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == DWORD(id)) PostMessageW(w, WM_CLOSE, 0, 0);
        return TRUE;
      },
      LPARAM(pid));
}

// Drops a "\r" just before a "\n": "a\r\nb\rc" becomes "a\nb\rc".
std::string unix_line_ends(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace

struct RunningProgram::Process {
  HANDLE process = nullptr;
};

RunningProgram::RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // Windows takes one command line, so each argument is quoted to stay whole. CreateProcessW may
  // write into it, hence a string of our own.
  std::wstring command = wide::quote_arg(program.wstring());
  for (const std::string& a : args) command += L" " + wide::quote_arg(files::path(a).wstring());

  HANDLE in = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = inheritable_file(dir_.path() / "out", GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = inheritable_file(dir_.path() / "err", GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  bool made = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // The child has its own copies, so ours are closed whether or not it started.
  for (HANDLE h : {in, out, err})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!made) return;
  CloseHandle(pi.hThread);
  process_ = std::make_unique<Process>(Process{pi.hProcess});
}

RunningProgram::~RunningProgram() {
  // Must come before the handle is closed, as stop still uses it.
  if (running()) stop(2);
  if (process_) CloseHandle(process_->process);
}

void RunningProgram::reap(double seconds) {
  if (!process_ || ended_) return;
  // 0.5 seconds becomes 500 ms, and 0 just looks.
  DWORD ms = seconds < 0 ? INFINITE : DWORD(seconds * 1000);
  if (WaitForSingleObject(process_->process, ms) != WAIT_OBJECT_0) return;
  ended_ = true;
  DWORD code = 0;
  if (GetExitCodeProcess(process_->process, &code)) exit_code_ = int(code);
}

ProgramRun RunningProgram::stop(double seconds) {
  if (process_ && !ended_) {
    close_windows(GetProcessId(process_->process));
    reap(seconds);
  }
  if (process_ && !ended_) {
    // The reap after this notes the 1 given here as the exit code, which is then set back to -1.
    TerminateProcess(process_->process, 1);
    reap(-1);
    exit_code_ = -1;  // it did not end by itself
  }
  return result();
}

ProgramRun RunningProgram::result() {
  return {exit_code_, unix_line_ends(dir_.read("out")), unix_line_ends(dir_.read("err"))};
}

}  // namespace quarv::test
