/*
 * Gives GoogleTest a PrintTo for each record, which it finds through the argument's namespace, so
 * these belong in quarv and not in quarv::test.
 */
#pragma once
// Readable test failure messages for the geometry records.
#include <ostream>

#include "base/rect.h"
#include "image/layout.h"
#include "image/px.h"

namespace quarv {

inline void PrintTo(const PixelRect& r, std::ostream* os) {
  *os << "(" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << ")";
}
// The count follows the corners, as in "(2, 3, 8, 9) x30".
inline void PrintTo(const Blob& b, std::ostream* os) {
  *os << "(" << b.x0 << ", " << b.y0 << ", " << b.x1 << ", " << b.y1 << ") x" << b.count;
}
inline void PrintTo(const Calibration& c, std::ostream* os) {
  *os << "fit (" << c.sx << ", " << c.sy << ", " << c.dx << ", " << c.dy << ") within "
      << c.within_px << " px";
  // Without colours the text ends at "px".
  for (const auto& [name, rgb] : c.colours)
    *os << ", " << name << " (" << rgb[0] << ", " << rgb[1] << ", " << rgb[2] << ")";
}
inline void PrintTo(const PixelAt& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

}  // namespace quarv
