// What a turn came to: the wait after each of our actions, and the battle
// messages it reads on the way.
#include <algorithm>

#include "base/unicode.h"
#include "base/util.h"
#include "battle/battle.h"
#include "image/px.h"
#include "image/reader.h"
#include "menu/menu.h"
#include "rules/rules.h"
#include "run/run_context.h"
#include "vision/vision.h"

namespace quarv::battle {
namespace {

constexpr double LONGEST_TURN = 60;
// The prompt of the turn before may still show right after our action.
constexpr double PROMPT_AFTER = 1.5;
// The battle counts as over once it has been out of sight this long.
constexpr double GONE_FOR = 4;
// Out of battle the whole screen is read at most this often.
constexpr double SCREEN_CHECK_EVERY = 0.9;
constexpr double LEAVING_SECONDS = 6;

bool begins_choose_next(const OcrLine& line) {
  return unicode::to_lower(line.text).starts_with("choose your next");
}

}  // namespace

std::string_view turn_kind_text(TurnKind kind) {
  switch (kind) {
    case TurnKind::Turn: return "turn";
    case TurnKind::Caught: return "caught";
    case TurnKind::Fainted: return "fainted";
    case TurnKind::Over: return "over";
    case TurnKind::Timeout: return "timeout";
  }
  return "?";
}

std::string read_text_in(RunContext& ctx, const Frame& frame, const Layout& layout, RefRect rect) {
  return joined_text(vision::ocr_region(ctx, frame, layout.placed_rect(rect), 1.0));
}

bool is_caught_message(std::string_view text) {
  std::string lower = unicode::to_lower(text);
  return lower.find("was caught") != std::string::npos || lower.find("gotcha") != std::string::npos ||
         lower.find("added to the party") != std::string::npos || reader::SENT_TO_BOX_RE.find(lower);
}

OrFlow<TurnOutcome> await_turn(RunContext& ctx, const Layout& layout) {
  double start = util::now_seconds();
  TurnOutcome out;
  out.layout = layout;
  bool battle_seen = false;
  // The out-of-battle timer, running since gone_since while `gone` (two plain
  // values: an optional here reads as unset to the optimiser's warnings).
  bool gone = false;
  double gone_since = 0;
  double last_screen_check = 0;

  for (;;) {
    if (util::now_seconds() - start >= LONGEST_TURN) {
      out.kind = TurnKind::Timeout;
      return out;
    }
    FLOW_TRY(ctx.sleep(ctx.platform.step_delay));
    Look look = vision::look(ctx, out.layout.mute);
    double now = util::now_seconds();

    if (look.layout) {
      out.layout = *look.layout;
      out.frame = std::move(look.frame);
      std::string text = read_text_in(ctx, *out.frame, out.layout, MESSAGE_BOX);
      if (!text.empty() && (out.texts.empty() || out.texts.back() != text)) out.texts.push_back(text);
      if (is_caught_message(text)) {
        out.kind = TurnKind::Caught;
        return out;
      }
      if (reader::WILD_FAINTED_RE.find(text)) {
        out.kind = TurnKind::Fainted;
        return out;
      }
      if (now - start > PROMPT_AFTER && px::battle_menu_up(*out.frame, out.layout) &&
          unicode::to_lower(text).find("should") != std::string::npos) {
        out.kind = TurnKind::Turn;
        return out;
      }
      battle_seen = true;
      gone = false;
      continue;
    }

    // No battle on screen: the game may be asking for our next Pokemon, or
    // have left the party screen or the backpack open.
    if (now - start > PROMPT_AFTER && now - last_screen_check > SCREEN_CHECK_EVERY) {
      last_screen_check = now;
      std::vector<OcrLine> lines = vision::read_screen_text(ctx, look.frame);
      bool next_asked = std::any_of(lines.begin(), lines.end(), begins_choose_next);
      bool backpack = std::any_of(lines.begin(), lines.end(),
                                  [](const OcrLine& line) { return rules::normalize(line.text) == "backpack"; });
      if (next_asked || backpack || menu::party_screen_shown(lines)) {
        if (next_asked) out.texts.emplace_back(YOURS_FAINTED_NOTE);
        FLOW_TRY(menu::leave_party_and_backpack(ctx, LEAVING_SECONDS));
        gone = false;
        continue;
      }
    }
    if (battle_seen) {
      if (!gone) {
        gone = true;
        gone_since = now;
      }
      if (now - gone_since > GONE_FOR) {
        out.kind = TurnKind::Over;
        out.frame = std::move(look.frame);
        return out;
      }
    }
    out.frame = std::move(look.frame);
  }
}

}  // namespace quarv::battle
