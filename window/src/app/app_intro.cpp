// The intro: the window covers the monitor and dims it, the logo pops in a
// dark disc at its centre, flies along an arc to where the play button will
// be and becomes it; then the window shrinks back around the pill.
#include <cmath>

#include "app/app.h"
#include "app/logo.h"
#include "app/painter.h"
#include "app/pill.h"
#include "base/clock.h"

namespace quarv {
namespace {

using paint::Colour;
using Vec = shell::Vec;
using pill::clamp01;

constexpr float LENGTH = 2.65f;      // seconds of the fly-in
constexpr double SHRINK_WAIT = 0.4;  // the longest wait for the window to come back
// Counted in calls of intro_step: on the 31st the intro starts even if the window has not been
// seen to cover the monitor.
constexpr std::uint32_t START_BY = 31;
// How far, in points, the window may be from its place and width and still count as arrived.
constexpr float TOLERANCE = 1.5f;

// Expects x from 0 to 1 and is flat at both ends: 0 gives 0, 0.5 gives 0.5, 1 gives 1.
float smootherstep(float x) { return x * x * x * (x * (6 * x - 15) + 10); }
float in_out_cubic(float x) { return pill::ease_in_out(x); }
float out_cubic(float x) { return 1 - std::pow(1 - x, 3.0f); }
// Goes past its goal and comes back: 0 at the start, about 1.1 near x = 0.58, then 1 at the end.
// That overshoot is the logo's pop.
float out_back(float x) { return 1 + 2.70158f * std::pow(x - 1, 3.0f) + 1.70158f * std::pow(x - 1, 2.0f); }

// Grey g at opacity f, premultiplied: every component rounded half up and clamped.
Colour grey_at(float g, float f) {
  // White at 0.5 gives 127.5, rounded to 128 in all four components. The clamp comes before the
  // cast, since converting a float outside the byte's range is undefined.
  auto c = [](float v) { return std::uint8_t(std::clamp(std::trunc(v + 0.5f), 0.0f, 255.0f)); };
  return {c(g * f), c(g * f), c(g * f), c(255 * f)};
}
Colour white_at(float f) { return grey_at(255, f); }

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(float k, Vec a) { return {k * a.x, k * a.y}; }

// The filled play triangle of scale k around c.
void play_triangle(paint::Painter& painter, Vec c, float k, Colour colour) {
  const Vec points[] = {c + Vec{-3 * k, -5 * k}, c + Vec{-3 * k, 5 * k}, c + Vec{5.5f * k, 0}};
  painter.convex(points, colour);
}

}  // namespace

// Moves the intro on by one frame. Size and position are only requested here and show up in the
// input of later frames, hence the waiting steps: cover the monitor, play, shrink, arrive.
void App::intro_step() {
  Vec monitor = main::monitor_size(*ctx);
  const std::optional<shell::Rect>& outer = ctx->input().outer;
  double now = clock::current().elapsed();
  if (intro_frames++ == 0) {
    // Without a saved place the 340-point pill is centred near the top: on a monitor 1920 wide, x
    // is 790. A saved place that would put part of the pill off this monitor skips the intro.
    Vec target = pos.value_or(Vec{std::round((monitor.x - 340) / 2), 60});
    if (target.x < 0 || target.y < 0 || target.x + 340 > monitor.x || target.y + 40 > monitor.y) {
      // The ordinary placement takes the window from here.
      intro.kind = IntroState::Off;
      return;
    }
    pos = target;
    ctx->send(shell::command::OuterPosition{{0, 0}});
    ctx->send(shell::command::InnerSize{monitor});
    return;
  }
  if (intro.kind == IntroState::Pending) {
    if ((outer && outer->width() >= monitor.x - 1) || intro_frames >= START_BY) {
      // The clock starts only now, so a slow resize doesn't eat into the animation.
      intro = IntroState{IntroState::Running, now};
      intro_origin = outer ? outer->min() : Vec{0, 0};
    }
    ctx->request_repaint();
  }
  if (intro.kind != IntroState::Running) return;
  float t = float(now - intro.start);
  if (t >= LENGTH && !intro_done_at) {
    intro_done_at = now;
    // The pill's 340 by 40 points plus a margin of 16 on each side. The window's corner therefore
    // lies 16 left of and above pos. Setting intro_done_at keeps these commands from being sent
    // again.
    ctx->send(shell::command::InnerSize{{372, 72}});
    Vec corner = pos ? Vec{pos->x - 16, pos->y - 16} : Vec{-16, -16};
    ctx->send(shell::command::OuterPosition{corner});
  }
  if (!intro_done_at) return;
  // pos can be read without a check: the first call has set it.
  bool in_place = outer && std::hypot(outer->left + 16 - pos->x, outer->top + 16 - pos->y) < TOLERANCE &&
                  std::abs(outer->width() - 372) < TOLERANCE;
  // The time limit ends the intro even when the window does not get exactly the place or size
  // asked for.
  if (in_place || now - *intro_done_at > SHRINK_WAIT) {
    intro.kind = IntroState::Off;
    saved_pos = pos;  // where it belongs already: window.json stays as it is
    // Makes draw_pill begin its entrance anew, from the 40-point circle that the logo has just
    // become.
    shown_at.reset();
  }
  ctx->request_repaint();
}

void App::draw_fly_in() {
  const std::optional<shell::Rect>& outer = ctx->input().outer;
  // Everything below is in window coordinates. Taking off the window's real corner keeps the
  // picture fixed on the monitor even if the window isn't at 0, 0.
  Vec origin = outer ? outer->min() : intro_origin;
  Vec monitor = main::monitor_size(*ctx);
  float t = float(clock::current().elapsed() - intro.start);
  ctx->request_repaint();

  // The phases in seconds: the disc fades in from 0.05 to 0.4 and pops from 0.1 to 0.85, a ring
  // spreads from 0.45 to 1.25, the flight (e1) lasts from 1.55 to 2.35 and the landing ring until
  // 2.65, which is LENGTH. e3 and e4 follow the flight's progress, not the clock.
  float e1 = in_out_cubic(clamp01((t - 1.55f) / (2.35f - 1.55f)));
  float ea = out_cubic(clamp01((t - 0.05f) / 0.35f));
  float u0 = clamp01((t - 0.45f) / 0.8f);
  float u2 = clamp01((t - 0.1f) / 0.75f);
  float u3 = clamp01((t - 0.7f) / 0.3f);
  float v = clamp01((t - 2.35f) / (2.65f - 2.35f));
  float e3 = in_out_cubic(clamp01((e1 - 0.6f) / 0.4f));
  float e4 = in_out_cubic(clamp01(e1 / 0.85f));

  Vec centre = 0.5f * monitor - origin;
  Vec play = pos.value_or(Vec{0, 0}) - origin + Vec{20, 20};
  Vec d = play - centre;
  // The control point of the curve is raised by a quarter of the distance, at least 30. The path
  // itself rises half as much: over 800 points the control point is 200 above the midpoint and the
  // disc passes 100 above it.
  float bulge = std::max(std::hypot(d.x, d.y), 120.0f) / 4;
  Vec arc_top = 0.5f * (centre + play) - Vec{0, bulge};
  Vec b = (1 - e1) * (1 - e1) * centre + 2 * (1 - e1) * e1 * arc_top + e1 * e1 * play;
  float s = 160 * (0.6f + 0.4f * out_back(u2)) * (1 + 0.025f * std::sin(3.2f * (t - 0.7f)) * u3 * (1 - e1));
  // s is the diameter at rest, 160 with a slight wobble; the flight blends it into 40, so the
  // radius goes from about 80 to 20, the pill's round end.
  float r = (40 * e1 + (1 - e1) * s) / 2;

  paint::Painter painter(ImGui::GetWindowDrawList(), paint::Transform{});
  float dim = 90 * smootherstep(std::min(1.0f, t / 0.6f)) * (1 - smootherstep(clamp01((t - 1.25f) / (2.35f - 1.25f))));
  painter.rect({-origin.x, -origin.y, monitor.x - origin.x, monitor.y - origin.y}, 0,
               paint::black(int(std::lround(dim))));
  if (u0 > 0 && u0 < 1)
    painter.ring(centre, 80 * (1 + 0.9f * out_cubic(u0)), 2 * (1 - u0) + 0.5f, white_at(0.45f * (1 - u0)));
  float dy = std::trunc(14 * (1 - e4));
  painter.rect({b.x - r, b.y - r + dy, b.x + r, b.y + r + dy}, std::clamp(std::round(r), 0.0f, 255.0f),
               paint::black(int(std::lround(150 * ea * (1 - e4)))), std::clamp(std::trunc(16 + 40 * (1 - e4)), 0.0f, 255.0f));
  painter.circle(b, r, grey_at(58, ea));
  painter.circle(b, r - 1, grey_at(17, ea));
  if (e3 < 1) painter.image(logo::texture(*ctx, 2 * r), {b.x - r, b.y - r, b.x + r, b.y + r}, white_at((1 - e3) * ea));
  // In the last part of the flight the button fades in over the logo. At r = 20 its circle has
  // radius 13 and its triangle scale 1, the same as draw_static_play_button, so nothing jumps
  // between them.
  if (e3 > 0) {
    painter.circle(b, 0.65f * r, white_at(ea * e3));
    play_triangle(painter, b, 0.65f * r / 13, grey_at(17, ea * e3));
  }
  if (v > 0 && v < 1) painter.ring(play, 20 + 14 * out_cubic(v), 1.5f, white_at(0.5f * (1 - v)));
}

void App::draw_static_play_button() {
  const std::optional<shell::Rect>& outer = ctx->input().outer;
  if (!outer || !pos) return;
  // Uses the window's present corner, so the button keeps its spot on the monitor while the window
  // moves and shrinks around it.
  Vec c = *pos - outer->min() + Vec{20, 20};
  paint::Painter painter(ImGui::GetWindowDrawList(), paint::Transform{});
  painter.circle(c, 20, paint::grey(58));
  painter.circle(c, 19, paint::grey(17));
  painter.circle(c, 13, paint::grey(255));
  play_triangle(painter, c, 1, paint::grey(17));
}

}  // namespace quarv
