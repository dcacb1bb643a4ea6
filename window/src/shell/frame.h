#pragma once
// What every shell does around an ImGui frame: the frame measured in points,
// colours premultiplied end to end, and the repaint schedule.
#include <atomic>
#include <limits>
#include <mutex>
#include <vector>

#include <imgui.h>

namespace quarv::shell {

// After the platform backend's NewFrame, which measures in screen pixels:
// the display, its framebuffer scale and the pointer in points.
void measure_in_points(float pixels_per_point);

// The colours the pill paints are premultiplied by their alpha, as the
// system composites a transparent window. ImGui makes straight ones in three
// places, which these put right once: the font atlas (white with alpha), the
// style's colours, and the transparent rim of its anti-aliased edges, which
// keeps the shape's colour at alpha 0 and would glow when blended
// premultiplied.
void premultiply_font_atlas();
void premultiply_style(ImGuiStyle& style);
// Readies the frame's draw data: every list first calls `set_blend`, which
// makes the renderer blend premultiplied (one, one minus source alpha), and
// rims at alpha 0 are made fully transparent.
void prepare_draw_data(ImDrawData* data, ImDrawCallback set_blend);

// Keys pressed and let go between two frames would never be seen down by
// this ImGui, which reads the keys' state once a frame (a synthetic tap, a
// fast typist): each press is kept and shown down for the frame after it.
// Text typed after such a press is held back a frame more, since ImGui takes
// a frame's text before its keys, and a Backspace would eat the letter typed
// after it.
class KeyTaps {
 public:
  // The platform's text comes as code points, or as UTF-16 units (Win32).
  explicit KeyTaps(bool utf16 = false) : utf16_(utf16) {}

  void pressed(int key, bool ctrl, bool shift, bool alt);
  // A typed character: false when it may go to ImGui at once, true when it is
  // held back for a later frame.
  bool hold(unsigned c);
  // After the platform backend's NewFrame: the presses kept, and the text
  // held back for this frame. True when text waits for the next frame.
  bool show();

 private:
  struct Tap {
    int key;
    bool ctrl, shift, alt;
  };
  std::vector<Tap> taps_;
  std::vector<unsigned> held_;   // typed after this batch's presses
  std::vector<unsigned> ready_;  // held in the batch before: this frame's
  bool utf16_;
};

// The schedule of the next frame. The window's thread asks for a frame after
// a delay; any thread may ask for one now.
class Repaints {
 public:
  static constexpr double NEVER = std::numeric_limits<double>::infinity();

  // Any thread: a frame as soon as the window's thread looks.
  void now() { now_.store(true); }
  // The window's thread: a frame at `at` (clock seconds) at the latest.
  void at(double at);
  // The clock time at which the next frame is due: 0 when one is due at once,
  // NEVER when none was asked for.
  double due() const;
  // A frame begins: the requests it answers are forgotten.
  void begin_frame();

 private:
  std::atomic<bool> now_{true};  // the first frame
  double at_ = NEVER;
};

}  // namespace quarv::shell
