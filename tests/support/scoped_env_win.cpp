#include <windows.h>

#include <cstdlib>

#include "base/wide_win.h"
#include "support/scoped_env.h"

namespace quarv::test {
namespace {

// Bytes that are not UTF-8 have no wide form: past ASCII they become lone
// surrogates, so the program's wide reader meets a value just as malformed.
std::wstring wide(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
  if (n == 0 && !utf8.empty()) {
    std::wstring out;
    for (unsigned char c : utf8) out += wchar_t(c < 0x80 ? c : 0xDC00 + c);
    return out;
  }
  return wide::from_utf8(utf8);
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
  return wide::to_utf8(v);
}

}  // namespace quarv::test
