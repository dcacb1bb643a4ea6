#include "image/reader.h"

#include <algorithm>
#include <array>
#include <compare>

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"

namespace quarv::reader {
namespace {

// The box's bands from top to bottom, as fractions of its height: the name
// row, then the reskin row, then the gradient row.
constexpr double NAME_BAND_END = 59.0 / 109.0;
constexpr double RESKIN_BAND_END = 85.0 / 109.0;
// The level mark stands right of the name.
constexpr double NAME_X_END = 0.6;

constexpr std::array<std::string_view, 6> STATUS_TOKENS = {"SLP", "PSN", "PAR", "BRN", "FRZ", "TOX"};

// "{} {}" of what is collected so far and the new part, trimmed.
void add_words(std::string& collected, std::string_view part) {
  collected = std::string(unicode::trim(fmt::format("{} {}", collected, part)));
}

// Takes the status tokens out of the line's text; answers the first, upper-cased.
std::optional<std::string> take_status(std::string& text) {
  std::optional<std::string> status;
  std::vector<std::string> rest;
  for (std::string& word : text::split_white(text)) {
    std::string upper = unicode::to_upper(word);
    if (std::find(STATUS_TOKENS.begin(), STATUS_TOKENS.end(), upper) == STATUS_TOKENS.end()) {
      rest.push_back(std::move(word));
    } else if (!status) {
      status = std::move(upper);
    }
  }
  if (status) text = text::join(rest, " ");
  return status;
}

}  // namespace

std::string strip_dots(std::string_view text) {
  std::size_t first = text.find_first_not_of(". ");
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(". ") - first + 1));
}

std::string clean_name(std::string_view text) {
  if (auto cut = NAME_LEVEL_CUT_RE.captures(text)) text = text.substr(0, cut->position(0));
  // Bytes that are no UTF-8 read as U+FFFD, so they are junk like any other.
  std::vector<std::string> words = text::split_white(NAME_JUNK_RE.replace_all(unicode::sanitize(text), " "));
  // Only ASCII is left, so a byte is a character.
  while (words.size() > 1 && words.back().size() == 1) words.pop_back();
  return strip_dots(text::join(words, " "));
}

Encounter parse_enemy_box(const std::vector<OcrLine>& lines) {
  // Left to right, so the fragments of one row join in reading order; equal
  // x keeps the recogniser's order.
  std::vector<OcrLine> ordered = lines;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const OcrLine& a, const OcrLine& b) { return std::strong_order(a.x, b.x) < 0; });

  Encounter e;
  std::string name;
  for (OcrLine& line : ordered) {
    std::string& text = line.text;
    if (auto status = take_status(text)) e.status = std::move(*status);
    if (text.empty()) continue;

    if (auto level = LEVEL_LINE_RE.captures(text)) {
      e.level = (*level)[1];
    } else if (line.y < NAME_BAND_END && line.x < NAME_X_END) {
      add_words(name, clean_name(text));
      if (e.level.empty()) {
        if (auto level = LEVEL_RE.captures(text)) e.level = (*level)[1];
      }
    } else if (TWO_LETTERS_RE.find(text)) {
      if (line.y >= RESKIN_BAND_END) {
        add_words(e.gradient, unicode::trim(text));
      } else if (line.y >= NAME_BAND_END) {
        add_words(e.reskin, unicode::trim(text));
      }
    }
  }
  e.species = clean_name(name);
  return e;
}

std::optional<std::string> name_from_prompt(std::string_view text) {
  auto found = PROMPT_NAME_RE.captures(text);
  if (!found) return std::nullopt;
  return std::string((*found)[1]);
}

}  // namespace quarv::reader
