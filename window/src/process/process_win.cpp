// Where the program's files are on Windows, and starting other programs.
#include <windows.h>

#include <string>
#include <system_error>

#include "base/files.h"
#include "base/wide_win.h"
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

namespace {

bool same_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// This process's environment block with the launch's changes; names are
// compared as Windows does, without case.
std::wstring environment_for(const Launch& launch) {
  std::vector<std::wstring> vars;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) vars.emplace_back(e);
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : launch.env) {
    std::wstring wname = wide::from_utf8(name);
    std::erase_if(vars, [&](const std::wstring& v) {
      std::size_t eq = v.find(L'=', 1);  // "=C:=..." entries start with '='
      return eq != v.npos && same_name(std::wstring_view(v).substr(0, eq), wname);
    });
    if (value) vars.push_back(wname + L"=" + wide::from_utf8(*value));
  }
  std::wstring block;
  for (const std::wstring& v : vars) block += v + L'\0';
  return block + L'\0';
}

}  // namespace

Result<void> launch(const Launch& launch) {
  std::wstring command = wide::quote_arg(launch.program.wstring());
  for (const std::string& a : launch.args) command += L" " + wide::quote_arg(files::path(a).wstring());
  std::wstring env = environment_for(launch);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | (launch.detached ? DETACHED_PROCESS : 0);
  if (!CreateProcessW(launch.program.c_str(), command.data(), nullptr, nullptr, FALSE, flags, env.data(), nullptr,
                      &startup, &process))
    return fail(std::system_category().message(int(GetLastError())));
  // Nothing waits for it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

}  // namespace quarv::main
