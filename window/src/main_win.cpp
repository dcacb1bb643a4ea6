// The program's start on Windows.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "base/wide_win.h"
#include "main.h"

namespace quarv::main {
namespace fs = std::filesystem;

void prepare_process() {}

std::vector<std::string> command_line(int, char**) {
  // The narrow argv is in the ANSI code page; the wide command line keeps
  // every file name.
  std::vector<std::string> args;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return args;
  for (int i = 1; i < argc; ++i) args.push_back(wide::to_utf8(argv[i]));
  LocalFree(argv);
  return args;
}

fs::path platform_data_folder(const EnvLookup& env) { return windows_data_folder(env); }

std::optional<fs::path> program_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) return fs::path(buffer.substr(0, n));
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace quarv::main
