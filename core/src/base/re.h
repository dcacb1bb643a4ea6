#pragma once
// Regular expressions (PCRE2 in UTF and UCP mode, so \d, \s, \w and \b follow
// Unicode). A pattern is compiled on its first use and shared by every thread
// after that; ours are fixed texts, so one that does not compile is a fault.
// Case-insensitive patterns say so themselves with (?i).
// (The file is re.h: a regex.h here would hide the system header of that name.)
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pcre2_real_code_8;

namespace quarv {

// The groups of one match; group 0 is the whole match.
class Captures {
 public:
  std::size_t size() const { return groups_.size(); }
  // Whether the group took part in the match.
  bool has(std::size_t i) const { return i < groups_.size() && groups_[i].has_value(); }
  // The group's text; empty when it took no part.
  std::string_view operator[](std::size_t i) const { return has(i) ? std::string_view(*groups_[i]) : ""; }
  // Byte offset of the group in the text searched (0 when it took no part).
  std::size_t position(std::size_t i) const { return i < offsets_.size() ? offsets_[i] : 0; }

 private:
  friend class Regex;
  std::vector<std::optional<std::string>> groups_;
  std::vector<std::size_t> offsets_;
};

class Regex {
 public:
  explicit Regex(std::string pattern) : pattern_(std::move(pattern)) {}
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  const std::string& pattern() const { return pattern_; }

  // Whether the pattern occurs anywhere in the text.
  bool find(std::string_view text) const;
  // Whether the pattern matches the whole text.
  bool match(std::string_view text) const;
  // The first match anywhere in the text, with its groups.
  std::optional<Captures> captures(std::string_view text) const;
  // Every match, left to right, each searched for after the one before.
  std::vector<Captures> all_captures(std::string_view text) const;
  // The text with every match replaced by `replacement`, taken literally.
  std::string replace_all(std::string_view text, std::string_view replacement) const;

 private:
  pcre2_real_code_8* code() const;
  // The groups of a match from its offset pairs.
  Captures groups_at(std::string_view text, const std::size_t* ovector, std::uint32_t pairs) const;

  std::string pattern_;
  mutable std::once_flag compiled_;
  mutable pcre2_real_code_8* code_ = nullptr;
};

}  // namespace quarv
