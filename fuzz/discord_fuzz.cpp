// Discord's answers: the wait after a 429 is always one we can sleep for,
// from a quarter of a second to the longest wait; header lines read into
// names and values without blanks at their ends.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "link/discord.h"

using namespace quarv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first line is the Retry-After header (none when the line is "-"),
  // the rest the body.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t cut = std::min(text.find('\n'), text.size());
  http::Response answer;
  answer.status = 429;
  if (text.substr(0, cut) != "-") answer.headers.push_back({"Retry-After", std::string(text.substr(0, cut))});
  std::string_view body = text.substr(std::min(cut + 1, text.size()));
  answer.body.assign(body.begin(), body.end());
  double wait = discord::rate_limit_wait(answer);
  if (!std::isfinite(wait) || wait < 0.25 || wait > discord::LONGEST_RETRY_WAIT) std::abort();

  // The same text as the lines of an answer's header block: every header
  // kept has a name and a trimmed value, and a status line starts afresh.
  http::Headers headers;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    http::add_header_line(headers, line);
    if (line.starts_with("HTTP/") && !headers.empty()) std::abort();
    start = end + 1;
  }
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  for (const auto& [name, value] : headers) {
    if (name.empty()) std::abort();
    if (!value.empty() && (blank(value.front()) || blank(value.back()) || value.back() == '\r')) std::abort();
  }
  return 0;
}
