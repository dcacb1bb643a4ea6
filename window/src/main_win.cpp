// The program's start on Windows.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "main.h"

namespace quarv::main {
namespace fs = std::filesystem;
namespace {

std::string utf8_of(const wchar_t* wide) {
  int wide_len = int(wcslen(wide));
  if (wide_len == 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, wide_len, nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide, wide_len, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

std::vector<std::string> command_line(int, char**) {
  // The narrow argv is in the ANSI code page; the wide command line keeps
  // every file name.
  std::vector<std::string> args;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8_of(argv[i]));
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
