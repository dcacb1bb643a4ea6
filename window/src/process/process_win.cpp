// Where the program's files are on Windows.
#include <windows.h>

#include <string>

#include "process/process.h"

namespace quarv::main {
namespace fs = std::filesystem;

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
