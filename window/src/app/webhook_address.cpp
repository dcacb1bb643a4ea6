/*
 * Accepts a text that starts with a listed prefix and whose whole remainder passes as id and
 * token.
 */
#include "app/webhook_address.h"

#include "base/unicode.h"

namespace quarv::webhook {
namespace {

bool id_and_token(std::string_view rest) {
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  // Refuses "/abc", "123" and "12x/abc"; the size is tested first, so the index stays in range.
  if (digits == 0 || digits == rest.size() || rest[digits] != '/') return false;
  std::string_view token = rest.substr(digits + 1);
  if (token.empty()) return false;
  // Decoded first, so that white space beyond ASCII is found too.
  for (char32_t c : unicode::decode(token))
    if (unicode::is_white_space(c)) return false;
  return true;
}

}  // namespace

bool is_address(std::string_view text) {
  for (std::string_view prefix : PREFIXES)
    if (text.starts_with(prefix) && id_and_token(text.substr(prefix.size()))) return true;
  return false;
}

}  // namespace quarv::webhook
