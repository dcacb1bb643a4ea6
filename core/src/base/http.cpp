#include "base/http.h"

#include <algorithm>
#include <charconv>

namespace quarv::http {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool clean(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos; }

bool valid_method(std::string_view method) {
  return !method.empty() &&
         std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool web_address(std::string_view url) {
  auto starts = [&](std::string_view scheme) {
    return url.size() > scheme.size() && same_name(url.substr(0, scheme.size()), scheme);
  };
  bool control = std::any_of(url.begin(), url.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; });
  return (starts("http://") || starts("https://")) && !control;
}

}  // namespace

std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return value;
  return std::nullopt;
}

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::optional<std::uint64_t> content_length(const Headers& headers) {
  std::optional<std::string> text = find_header(headers, "Content-Length");
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

std::string status_error(int status) { return "the server answered " + std::to_string(status); }

Result<void> check_request(const Request& request) {
  if (!valid_method(request.method)) return fail("request not sent: bad method");
  if (!web_address(request.url))
    return fail("request not sent: the address is not an http or https one, or holds a line break");
  for (const auto& [name, value] : request.headers)
    if (name.empty() || !clean(name) || name.find(':') != name.npos || !clean(value))
      return fail("request not sent: a header name or value holds a line break or a colon");
  return {};
}

void add_header_line(Headers& headers, std::string_view line) {
  if (line.starts_with("HTTP/")) {
    headers.clear();
  } else if (auto colon = line.find(':'); colon != line.npos && colon > 0) {
    headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
}

}  // namespace quarv::http
