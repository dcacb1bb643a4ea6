#pragma once
// Our side of the battle screen, painted: our status box at any HP with its
// bar, the message panel with the battle's messages and the fight menu's
// move list.
#include <cstddef>
#include <string>
#include <vector>

#include "support/scene_painter.h"

namespace quarv::test {

// The parts of paint_battle painted here.
void paint_message_panel(ScenePainter& p, const BattleScene& s);
void paint_our_box(ScenePainter& p, const BattleScene& s);
void paint_back_button(ScenePainter& p, const BattleScene& s);

// The button of the i-th move (0 to 3, from the left) in the move list.
RefRect move_button(std::size_t i);
inline constexpr RefRect BACK_BUTTON{1393, 1025, 1745, 1115};

// Our Pokemon at that HP: the text "{hp}/{max}" and the bar in proportion.
BattleScene with_hp(BattleScene s, long hp, long max);
// A battle message in the panel while the game plays the turn: no battle menu.
BattleScene with_message(BattleScene s, std::string text);
// The fight menu open: the moves in the panel, Back below them.
BattleScene with_moves(BattleScene s, std::vector<ShownMove> moves);

}  // namespace quarv::test
