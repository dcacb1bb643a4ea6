/*
 * Converts text between UTF-8 and UTF-16, asking the system for the length first and then filling
 * a string of that size, and quotes single command-line arguments.
 */
#include "base/wide_win.h"

#include <windows.h>

namespace quarv::wide {
namespace {

std::optional<std::string> convert(std::wstring_view text, DWORD flags) {
  // The size call also returns 0 for no input, so empty text is answered before 0 can count as a
  // failure.
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, flags, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, flags, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

std::wstring from_utf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string to_utf8(std::wstring_view text) { return convert(text, 0).value_or(std::string()); }

std::optional<std::string> to_utf8_strict(std::wstring_view text) { return convert(text, WC_ERR_INVALID_CHARS); }

std::wstring quote_arg(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes act as escapes only before a quote: one before a quote becomes three, one before
    // a letter stays one.
    out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  // The closing quote follows, so trailing backslashes are doubled.
  out.append(2 * slashes, L'\\');
  return out + L"\"";
}

}  // namespace quarv::wide
