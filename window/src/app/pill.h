#pragma once
// What the pill's drawing shares between its parts: the easing, the greys,
// the frame's common values and the hit test.
#include <algorithm>
#include <cmath>

#include "app/painter.h"
#include "base/json.h"

namespace quarv::pill {

inline float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
// Ease-out cubic.
inline float ease(float x) { return 1 - std::pow(1 - clamp01(x), 3.0f); }
// Ease-in-out cubic.
inline float ease_in_out(float x) { return x < 0.5f ? 4 * x * x * x : 1 - std::pow(2 - 2 * x, 3.0f) / 2; }

// The six greys that move from their normal to their found value as the
// pill turns white for a find.
struct Greys {
  paint::Colour body, light, mid, outline, hover, field;
};
Greys greys(float found);
inline const paint::Colour CODE_LINK = paint::grey(216);
// The icons' tint, darker once the pill is more than half white.
inline paint::Colour icon_tint(float found) { return paint::grey(found > 0.5f ? 85 : 180); }

bool is_true(const Json& object, const char* key);

// What a hit test tells of one element this frame.
struct Hit {
  bool hovered = false;
  bool held = false;
  bool primary = false;    // a primary click: a press and release without a drag
  bool secondary = false;  // a click released by the secondary button
  bool drag_started = false;
};

// Hit-tests the rectangle (pill coordinates, through the layer's transform)
// under a fixed identity. Where tested rectangles overlap, the first tested
// takes the pointer.
Hit hit_test(const char* id, paint::Rect rect, const paint::Transform& t);
// The pointing hand over a hovered element.
void pointing_hand(const Hit& hit);

}  // namespace quarv::pill

namespace quarv {

// The values every part of one frame of the pill shares.
struct PillFrame {
  double now = 0;
  float t = 0;      // seconds since the pill appeared
  float press = 0;  // the eased press look
  float alpha = 1;  // the content's opacity
  float m = 0;      // the left edge
  float w = 340;    // the right edge
  float f = 0;      // the found look
  pill::Greys g;
  paint::Transform transform;
  ImDrawList* list = nullptr;

  paint::Rect body() const { return {m + 1, 1, w - 1, 39}; }
  float text_x() const { return 45 - 10 * (1 - alpha); }
};

}  // namespace quarv
