#pragma once
// The toolkit's animations, each kept under a fixed identity. A boolean one
// moves linearly between 0 and 1 in its time; a value one moves linearly from
// where it is to a new target in its time. Both start at their target the
// first time they are asked for, and ask for frames while they move.
#include <unordered_map>

#include <imgui.h>

namespace quarv::shell {

class Shell;

class Animations {
 public:
  float boolean(Shell& shell, ImGuiID id, bool target, float seconds);
  float value(Shell& shell, ImGuiID id, float target, float seconds);

 private:
  struct Motion {
    float from = 0;
    float to = 0;
    double start = 0;
    float seconds = 0;
    float at(double now) const;
  };
  std::unordered_map<ImGuiID, Motion> motions_;
};

}  // namespace quarv::shell
