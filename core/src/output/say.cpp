#include "output/say.h"

#include <cstdio>

#include <fmt/format.h>

#include "base/unicode.h"
#include "link/web.h"
#include "output/console.h"
#include "output/out.h"

namespace quarv {
namespace {

// The lines that list the run's rules at its start: shown and logged, but they
// would crowd everything else out of the recent lines.
bool lists_rules(std::string_view line) {
  for (std::string_view head : {"  wanted:", "  auto-catch:", "  post only:"})
    if (line.starts_with(head)) return true;
  return false;
}

}  // namespace

void Say::say(std::string_view text) {
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    std::string_view piece = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    frontend->show_line(piece);
    if (!unicode::trim(piece).empty()) {
      out->log_line(piece);
      if (!lists_rules(piece)) {
        std::lock_guard lock(recent_lock_);
        recent_.emplace_back(piece);
        while (recent_.size() > RECENT_LINES) recent_.pop_front();
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

void Say::status(std::string_view text) {
  {
    std::lock_guard lock(status_lock_);
    if (last_status_ && *last_status_ == text) return;
    last_status_ = std::string(text);
  }
  say(text);
}

void Say::forget_status() {
  std::lock_guard lock(status_lock_);
  last_status_.reset();
}

std::vector<std::string> Say::recent_lines() const {
  std::lock_guard lock(recent_lock_);
  return {recent_.begin(), recent_.end()};
}

void ConsoleFrontend::show_line(std::string_view line) {
  // The line with its line end as one text, so lines of two threads never mix.
  std::string whole(line);
  whole += '\n';
  console::write(stdout, std::move(whole));
}

void ConsoleFrontend::show_code(const std::optional<std::string>& code) {
  // The terminal leaves a code it showed on screen.
  if (!code) return;
  show_line(fmt::format("\n  Website code: {}   (type it on {}/app)\n", *code, web::site_base()));
}

void ConsoleFrontend::show_state(const Json&) {}

}  // namespace quarv
