#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/util.h"
#include "base/wide_win.h"

namespace quarv::util {

// The wide environment, so values outside the ANSI code page survive.
std::optional<std::string> env_text(const char* name) {
  std::wstring wide_name(name, name + std::strlen(name));
  const wchar_t* value = _wgetenv(wide_name.c_str());
  if (!value) return std::nullopt;
  return wide::to_utf8_strict(value);
}

}  // namespace quarv::util
