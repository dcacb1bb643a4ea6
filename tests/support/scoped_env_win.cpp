#include <windows.h>

#include <cstdlib>

#include "support/scoped_env.h"

namespace quarv::test {
namespace {

std::wstring wide(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

}  // namespace

// The wide setter, so the program's wide reader sees UTF-8 values whole. An
// empty value unsets the variable on Windows, as the platform does.
void set_env(const std::string& name, const std::optional<std::string>& value) {
  _wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
}

std::optional<std::string> get_env(const std::string& name) {
  const wchar_t* v = _wgetenv(wide(name).c_str());
  if (!v) return std::nullopt;
  std::wstring w(v);
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace quarv::test
