// The enemy box's OCR lines and the text patterns: the parser takes any lines,
// marks nothing itself and keeps valid text valid; every pattern's groups are
// the pieces of the text at their positions.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "image/reader.h"
#include "check.h"

using namespace quarv;
using fuzz::check;

namespace {

// Made on first use: the patterns are made as the program starts, in an
// order of their own.
const std::vector<const Regex*>& patterns() {
  static const std::vector<const Regex*> all = {
    &reader::NAME_LEVEL_CUT_RE, &reader::NAME_JUNK_RE,   &reader::LEVEL_LINE_RE,   &reader::LEVEL_RE,
    &reader::LEVEL_START_RE,    &reader::TWO_LETTERS_RE, &reader::HP_RE,           &reader::FRACTION_RE,
    &reader::ITEM_COUNT_RE,     &reader::DIGIT_OR_MARK_RE, &reader::DIGIT_RE,      &reader::PP_RE,
    &reader::PROMPT_NAME_RE,    &reader::SAVE_WAIT_RE,   &reader::SENT_TO_BOX_RE,  &reader::NAME_SPLIT_RE,
    &reader::WILD_FAINTED_RE,   &reader::WILD_STATUS_RE,
  };
  return all;
}

void check_patterns(std::string_view text) {
  for (const Regex* re : patterns()) {
    bool found = re->find(text);
    if (re->match(text)) check(found);
    std::optional<Captures> caps = re->captures(text);
    check(caps.has_value() == found);
    if (!caps) continue;
    for (std::size_t i = 0; i < caps->size(); ++i)
      if (caps->has(i)) check(text.substr(caps->position(i), (*caps)[i].size()) == (*caps)[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_patterns(text);

  std::vector<OcrLine> lines = fuzz::ocr_lines(text);
  Encounter e = reader::parse_enemy_box(lines);
  check(!e.shiny && !e.tint && !e.owned);
  if (unicode::is_valid(text)) {
    for (const std::string* field : {&e.species, &e.level, &e.reskin, &e.gradient, &e.status})
      check(unicode::is_valid(*field));
    check(unicode::is_valid(reader::clean_name(text)));
  }
  std::string stripped = reader::strip_dots(text);
  check(reader::strip_dots(stripped) == stripped);
  (void)reader::is_known_species(text);
  (void)reader::name_from_prompt(text);
  return 0;
}
