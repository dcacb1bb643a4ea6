#pragma once
// UTF-8 and the UTF-16 text of the Windows API, for the Windows-only files.
#include <optional>
#include <string>
#include <string_view>

namespace quarv::wide {

// Invalid bytes become U+FFFD.
std::wstring from_utf8(std::string_view utf8);
// Lone surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);
// None when the text holds a lone surrogate.
std::optional<std::string> to_utf8_strict(std::wstring_view text);

// One argument of a command line, quoted so that the C runtime's split gives
// it back as it is.
std::wstring quote_arg(const std::wstring& arg);

}  // namespace quarv::wide
