#include "base/re.h"

#include <memory>

#include <fmt/format.h>
#include <pcre2.h>

#include "base/fault.h"

namespace quarv {
namespace {

struct MatchData {
  pcre2_match_data* data;
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (!data) fault("out of memory for a pattern match");
  }
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
};

// Runs one match from byte `start`; answers the count of groups set, or 0 when
// there is no match. Errors other than no match are faults: with invalid UTF-8
// allowed for, none is expected.
int run(const pcre2_code* code, std::string_view text, std::size_t start, std::uint32_t options,
        MatchData& m) {
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, options,
                       m.data, nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return 0;
  if (rc < 0) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(rc, message, sizeof message);
    fault(fmt::format("pattern match failed: {}", reinterpret_cast<const char*>(message)));
  }
  return rc;
}


// Calls `f` with the offsets of every match, left to right. After an empty
// match the search steps over one character, so that it moves on.
template <class F>
void each_match(const pcre2_code* c, std::string_view text, MatchData& m, F&& f) {
  std::size_t pos = 0;  // where the unsearched rest starts
  while (pos <= text.size() && run(c, text, pos, 0, m) > 0) {
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m.data);
    f(ov);
    if (ov[1] > ov[0]) {
      pos = ov[1];
      continue;
    }
    if (ov[1] >= text.size()) break;
    std::size_t next = ov[1] + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    pos = next;
  }
}

}  // namespace

Regex::~Regex() { pcre2_code_free(code_); }

pcre2_real_code_8* Regex::code() const {
  std::call_once(compiled_, [this] {
    int error = 0;
    PCRE2_SIZE at = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(),
                          PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY, &error, &at, nullptr);
    if (!code_) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(error, message, sizeof message);
      fault(fmt::format("pattern {} does not compile: {} at offset {}", pattern_,
                        reinterpret_cast<const char*>(message), at));
    }
  });
  return code_;
}

bool Regex::find(std::string_view text) const {
  const pcre2_code* c = code();
  MatchData m(c);
  return run(c, text, 0, 0, m) > 0;
}

bool Regex::match(std::string_view text) const {
  const pcre2_code* c = code();
  MatchData m(c);
  return run(c, text, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, m) > 0;
}

std::optional<Captures> Regex::captures(std::string_view text) const {
  const pcre2_code* c = code();
  MatchData m(c);
  if (run(c, text, 0, 0, m) == 0) return std::nullopt;
  return groups_at(text, pcre2_get_ovector_pointer(m.data), pcre2_get_ovector_count(m.data));
}

Captures Regex::groups_at(std::string_view text, const std::size_t* ov, std::uint32_t pairs) const {
  std::uint32_t groups = 0;
  pcre2_pattern_info(code(), PCRE2_INFO_CAPTURECOUNT, &groups);
  Captures found;
  for (std::uint32_t i = 0; i <= groups && i < pairs; ++i) {
    if (ov[2 * i] == PCRE2_UNSET) {
      found.groups_.emplace_back();
      found.offsets_.push_back(0);
    } else {
      found.groups_.emplace_back(std::string(text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i])));
      found.offsets_.push_back(ov[2 * i]);
    }
  }
  return found;
}

std::vector<Captures> Regex::all_captures(std::string_view text) const {
  const pcre2_code* c = code();
  MatchData m(c);
  std::vector<Captures> found;
  std::uint32_t pairs = pcre2_get_ovector_count(m.data);
  each_match(c, text, m, [&](const PCRE2_SIZE* ov) { found.push_back(groups_at(text, ov, pairs)); });
  return found;
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
  const pcre2_code* c = code();
  MatchData m(c);
  std::string out;
  std::size_t kept = 0;  // what is copied to `out` so far
  each_match(c, text, m, [&](const PCRE2_SIZE* ov) {
    out.append(text.substr(kept, ov[0] - kept));
    out.append(replacement);
    kept = ov[1];
  });
  out.append(text.substr(kept));
  return out;
}

}  // namespace quarv
