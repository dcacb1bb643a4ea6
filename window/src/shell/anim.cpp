#include "shell/anim.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "shell/shell.h"

namespace quarv::shell {

float Animations::Motion::at(double now) const {
  if (seconds <= 0 || now - start >= seconds) return to;
  float t = float((now - start) / seconds);
  return from + (to - from) * std::clamp(t, 0.0f, 1.0f);
}

float Animations::boolean(Shell& shell, ImGuiID id, bool target, float seconds) {
  // A boolean turns back at the same speed from wherever it is.
  double now = clock::current().elapsed();
  float goal = target ? 1.0f : 0.0f;
  auto [it, made] = motions_.try_emplace(id, Motion{goal, goal, now, 0});
  Motion& m = it->second;
  if (!made && m.to != goal) {
    float here = m.at(now);
    m = Motion{here, goal, now, seconds * std::abs(goal - here)};
  }
  float v = m.at(now);
  if (v != m.to) shell.request_repaint();
  return v;
}

float Animations::value(Shell& shell, ImGuiID id, float target, float seconds) {
  double now = clock::current().elapsed();
  auto [it, made] = motions_.try_emplace(id, Motion{target, target, now, 0});
  Motion& m = it->second;
  if (!made && m.to != target) m = Motion{m.at(now), target, now, seconds};
  float v = m.at(now);
  if (v != m.to) shell.request_repaint();
  return v;
}

}  // namespace quarv::shell
