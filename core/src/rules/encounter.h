#pragma once
// One reading of a wild encounter: what the enemy's box on the battle screen
// says. Texts are stored as read; empty means absent or unknown and "?" means
// present but unread.
#include <string>
#include <string_view>

#include "base/json.h"

namespace quarv {

struct Encounter {
  std::string species{};
  std::string level{};
  std::string reskin{};
  std::string gradient{};
  std::string status{};
  bool shiny = false;
  bool tint = false;
  bool owned = false;

  // The field a rule key names (exact, case-sensitive); null for any other key.
  Json field(std::string_view key) const;
  // The short title for people: "Sun reskin, Ice gradient Eevee".
  std::string label() const;
  // The one-line description of log lines: "shiny Pikachu Lv12  (reskin Ice, tint)".
  std::string text() const;

  // Whether two readings are of one battle: levels equal when both read, the
  // species alike by rules::names_match, and likewise reskins and gradients
  // when both are known (neither empty nor "?"). The marks and the status do
  // not count.
  static bool same_battle(const Encounter& a, const Encounter& b);

  bool operator==(const Encounter&) const = default;
};

}  // namespace quarv
