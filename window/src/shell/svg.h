#pragma once
// TEMPORARY stand-in until the assets branch lands.
#include <string_view>

#include "shell/shell.h"

namespace quarv::svg {
inline shell::Image render_icon(std::string_view, int) { return {}; }
}
