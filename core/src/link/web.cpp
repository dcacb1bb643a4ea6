/*
 * Settles which website address is used and whether the device key may go to it. bearer_allowed
 * puts an address through https_or_loopback, which accepts https outright and plain http only when
 * the host names this machine. The host is judged by its text alone, with no name lookup.
 */
#include "link/web.h"

#include <cstdio>
#include <mutex>

#include "base/unicode.h"
#include "base/util.h"

namespace quarv::web {
namespace {

bool is_ipv4_loopback(std::string_view host) {
  // Four dotted numbers of at most 255, the first 127.
  int parts = 0;
  std::size_t pos = 0;
  while (pos <= host.size()) {
    std::size_t end = host.find('.', pos);
    if (end == std::string_view::npos) end = host.size();
    std::string_view part = host.substr(pos, end - pos);
    // At most three digits reach stoi, so it cannot throw.
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != part.npos) return false;
    int value = std::stoi(std::string(part));
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    pos = end + 1;
  }
  return parts == 4;
}

bool is_loopback_host(std::string_view authority) {
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (host.starts_with('[')) {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = host.substr(1, close - 1);
    return host == "::1";
  }
  host = host.substr(0, host.find(':'));
  return unicode::to_lower(host) == "localhost" || is_ipv4_loopback(host);
}

}  // namespace

bool https_or_loopback(std::string_view url) {
  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return false;
  std::string scheme = unicode::to_lower(url.substr(0, sep));
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  std::string_view rest = url.substr(sep + 3);
  // Cutting at the path, query or fragment first keeps an "@" or ":" in those out of the host
  // test.
  return is_loopback_host(rest.substr(0, rest.find_first_of("/?#")));
}

std::string site_base() {
  std::string base = util::env_text("QUARV_SITE").value_or(std::string(DEFAULT_SITE));
  while (base.ends_with('/')) base.pop_back();
  return base;
}

bool bearer_allowed(std::string_view base) {
  if (https_or_loopback(base)) return true;
  static std::once_flag told;
  std::call_once(told, [] {
    std::fputs("quarv: the website address is not https, so the device key is not sent to it: "
               "the website link and log are off\n",
               stderr);
  });
  return false;
}

}  // namespace quarv::web
