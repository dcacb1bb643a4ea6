#pragma once
// TEMPORARY stand-in until the assets branch lands.
#include <string_view>

namespace quarv::assets {
inline constexpr std::string_view INTER_REGULAR, INTER_MEDIUM, BUG_SVG, FOLDER_SVG, X_SVG, LOGO_PNG, ICON_PNG;
}
