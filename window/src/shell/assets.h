#pragma once
// The files compiled into the program for the window (cmake/QuarvAssets.cmake
// embeds them at build time): nothing the window draws is read from disk.
// Each view holds the file's bytes exactly, for as long as the program runs;
// a 0 byte follows each, outside the view.
#include <string_view>

namespace quarv::assets {

// Inter 4.0 in its Regular and Medium weights (OpenType with CFF outlines).
std::string_view inter_regular();
std::string_view inter_medium();

// The "bug", "folder" and "x" outline icons of Lucide (npm lucide-static),
// SVG text as published: a 24 x 24 viewBox, stroke width 2, round caps and
// joins (shell/svg.h draws them).
std::string_view bug_svg();
std::string_view folder_svg();
std::string_view x_svg();

// The program's logo (the intro's) and its window icon, painted from the same
// drawing by tools/make_logo.cpp: RGBA PNGs of 1024 x 1024 and 192 x 192 with
// straight (not premultiplied) alpha, transparent outside the ball.
std::string_view logo_png();
std::string_view icon_png();

}  // namespace quarv::assets
