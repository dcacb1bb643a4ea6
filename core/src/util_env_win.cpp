/*
 * Reads an environment variable as UTF-8, giving nothing when it is unset or not valid UTF-16.
 */
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "util.h"

namespace quarv::util {

// The wide environment, so values outside the ANSI code page survive.
std::optional<std::string> env_text(const char* name) {
  std::wstring wide_name(name, name + std::strlen(name));
  const wchar_t* value = _wgetenv(wide_name.c_str());
  if (!value) return std::nullopt;
  int wide_len = int(std::wcslen(value));
  // Converting zero characters returns 0, which the check below would take for a failure.
  if (wide_len == 0) return std::string();
  // Sizing pass without a terminator: "é" gives 2 bytes, an unpaired surrogate 0.
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value, wide_len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value, wide_len, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace quarv::util
