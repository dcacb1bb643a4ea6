#pragma once
// The pill's three icons, drawn from their SVG outlines as sharp textures at
// the size they are shown.
#include "app/painter.h"

namespace quarv::icons {

enum class Icon { Bug, Folder, X };

// The icon `size` points square, centred on `centre` (pill coordinates),
// its white strokes multiplied by the tint.
void draw(shell::Shell& shell, paint::Painter& painter, Icon icon, paint::Point centre, float size, paint::Colour tint);

}  // namespace quarv::icons
