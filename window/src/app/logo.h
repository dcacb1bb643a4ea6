#pragma once
// The program's logo for the intro, as textures of a few sizes, so that the
// disc shows it smooth from 40 to 166 points across at any screen scale.
#include <imgui.h>

#include "shell/shell.h"

namespace quarv::logo {

// A texture of the logo fit to be drawn `points` across; null when the
// picture does not decode.
ImTextureID texture(shell::Shell& shell, float points);

}  // namespace quarv::logo
