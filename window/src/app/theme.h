#pragma once
// The pill's look as the toolkit is told it: fonts, style, and its window
// kept out of screen captures.
#include <imgui.h>

#include "shell/shell.h"

namespace quarv::theme {

// Inter Regular as the proportional font and Inter Medium as the "code" one,
// both at 13 points, rasterised for the screen's pixels per point.
void use_fonts(float pixels_per_point);
ImFont* proportional();
ImFont* code();
constexpr float TEXT_SIZE = 13;

// ImGui's dark style with transparent window and panel backgrounds and a grey
// selection, its colours premultiplied as the renderers blend them.
void use_style();

// Asks the system to leave the window out of every screen capture (Windows
// 10 2004 and later); nothing elsewhere or when the system refuses.
void exclude_from_capture(shell::NativeWindow window);

}  // namespace quarv::theme
