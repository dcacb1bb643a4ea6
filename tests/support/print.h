#pragma once
// Readable test failure messages for the geometry records.
#include <ostream>

#include "layout.h"
#include "px.h"
#include "rect.h"

namespace quarv {

inline void PrintTo(const PixelRect& r, std::ostream* os) {
  *os << "(" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << ")";
}
inline void PrintTo(const Blob& b, std::ostream* os) {
  *os << "(" << b.x0 << ", " << b.y0 << ", " << b.x1 << ", " << b.y1 << ") x" << b.count;
}
inline void PrintTo(const PixelAt& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

}  // namespace quarv
