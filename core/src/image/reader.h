#pragma once
// Turning recognised text into facts: the fixed patterns that the enemy box,
// the menus, the bag and the battle code share, the built-in species list,
// and the small readers of the enemy box, of Pokemon names and of the battle
// prompt. OCR text is noisy, so every reader here is forgiving.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/desktop.h"
#include "base/frame.h"
#include "base/re.h"
#include "rules/encounter.h"

namespace quarv {
}

namespace quarv::reader {

// The patterns live until the process ends (never destroyed), so threads
// still reading text while it exits can use them. Each compiles on first use.

// Where a level mark begins after a name.
inline const Regex& NAME_LEVEL_CUT_RE = *new Regex(R"((?i)\s+l[vy]\b)");
// Characters that cannot be part of a name.
inline const Regex& NAME_JUNK_RE = *new Regex(R"([^A-Za-z0-9 .'\-:])");
// A line that is a level mark; group 1 the digits.
inline const Regex& LEVEL_LINE_RE = *new Regex(R"((?i)^\s*l[vy][.,:]?\s*(\d+))");
// A level mark anywhere; group 1 the digits.
inline const Regex& LEVEL_RE = *new Regex(R"((?i)\bl[vy][.,:]?\s*(\d+))");
// A text that starts with a level mark.
inline const Regex& LEVEL_START_RE = *new Regex(R"((?i)^l[vy]\b)");
// Two ASCII letters in a row: a word rather than noise.
inline const Regex& TWO_LETTERS_RE = *new Regex(R"([A-Za-z]{2})");
// HP current/max; the slash may read as a bar.
inline const Regex& HP_RE = *new Regex(R"((\d+)\s*[/|]\s*(\d+))");
// A fraction current/max.
inline const Regex& FRACTION_RE = *new Regex(R"((\d+)\s*/\s*(\d+))");
// The count label of a bag row, such as x12.
inline const Regex& ITEM_COUNT_RE = *new Regex(R"((?i)^x[\d,.]+$)");
// A digit, question mark or exclamation mark.
inline const Regex& DIGIT_OR_MARK_RE = *new Regex(R"([\d?!])");
inline const Regex& DIGIT_RE = *new Regex(R"(\d)");
// PP current and max, the separator read as a slash, bar, I, l, backslash or a blank.
inline const Regex& PP_RE = *new Regex(R"((\d+)\s*(?:[/|Il\\]|\s)\s*(\d+))");
// The battle prompt; group 1 our Pokemon's name.
inline const Regex& PROMPT_NAME_RE = *new Regex(R"(should (.+?) do)");
// The game's save cool-down; group 1 the seconds.
inline const Regex& SAVE_WAIT_RE = *new Regex(R"((?i)wait\s+(\d+)\s+more\s+second)");
// A caught Pokemon sent to storage. Case-sensitive: callers lower-case first.
inline const Regex& SENT_TO_BOX_RE = *new Regex(R"(sent to (the )?(pc|box))");
// Where an item or Pokemon name ends in a bag line.
inline const Regex& NAME_SPLIT_RE = *new Regex(R"((?i)\s+-\s+|\s+lv)");
inline const Regex& WILD_FAINTED_RE = *new Regex(R"((?i)\bwild\b.*\bfainted)");
// The wild Pokemon got or suffers a status condition.
inline const Regex& WILD_STATUS_RE = *new Regex(
    R"((?i)\bwild\b.*\b(was (badly )?poisoned|hurt by (the )?poison|was burned|hurt by its burn|)"
    R"(is paralyzed|was paralyzed|was frozen))");

// The species names in the games' order, lower-case ASCII with hyphens
// ("mr-mime"), each line ended by CR LF. Built from data/species.txt.
extern const std::string_view SPECIES_LIST;

// The list's names through rules::normalize ("mrmime"); built on first use.
const std::unordered_set<std::string>& species_set();

// Whether the text names a species: as a whole, or by a piece of at least
// three characters between blanks and hyphens ("Alolan Vulpix").
bool is_known_species(std::string_view text);

// The text without the full stops and blanks at its ends (". Mr. Mime ."
// gives "Mr. Mime").
std::string strip_dots(std::string_view text);

// A Pokemon name without OCR noise: cut before a level mark, junk characters
// blanked, stray one-character words dropped from the end ("Mr. Mime ♂" gives
// "Mr. Mime").
std::string clean_name(std::string_view text);

// The enemy box's OCR lines (positions as fractions of the box) as an
// encounter: species, level, reskin, gradient and status; the marks are
// left false for the pixel tests to set.
Encounter parse_enemy_box(const std::vector<OcrLine>& lines);

// Our Pokemon's name from "What should Clodsire do?", as it stands.
std::optional<std::string> name_from_prompt(std::string_view text);

}  // namespace quarv::reader
