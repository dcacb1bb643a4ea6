// Moving the window on Windows: a press on the title bar, as the system sees
// it, starts its own move loop.
#include <windows.h>

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>

#include "shell/drag.h"
#include "shell/win_drag.h"

namespace quarv::shell {

NativeWindow native_window(GLFWwindow* window) { return NativeWindow{glfwGetWin32Window(window), 0}; }

// GLFW's hint makes the window topmost already.
void keep_on_top(GLFWwindow*) {}

std::optional<Vec> pointer_on_screen(GLFWwindow*) {
  POINT p{};
  if (!GetCursorPos(&p)) return std::nullopt;
  return Vec{float(p.x), float(p.y)};
}

std::optional<Vec> start_drag(GLFWwindow* window) {
  start_system_drag(glfwGetWin32Window(window));
  return std::nullopt;
}

}  // namespace quarv::shell
